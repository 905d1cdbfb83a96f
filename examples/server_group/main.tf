# A server group with one server that names the group itself and two more that a
# membership adds, against a local kestrane-sim. Start the simulator, then:
#   export KESTRANE_API_URL=http://127.0.0.1:PORT/ KESTRANE_COFFRA_URL=http://127.0.0.1:PORT/
#   export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
#   terraform apply
terraform {
  required_providers {
    kestrane = {
      source = "kestrane/kestrane"
    }
  }
}

provider "kestrane" {
  account = "acc-43ks4"
}

resource "kestrane_server_group" "web" {
  name        = "web"
  description = "front-end servers"
}

# Joins the group through its own server_groups.
resource "kestrane_server" "proxy" {
  name          = "proxy-1"
  image         = "img-3ikco"
  type          = "1gb.ssd"
  server_groups = [kestrane_server_group.web.id]
}

resource "kestrane_server" "app" {
  count = 2
  name  = "app-${count.index + 1}"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

# Adds the app servers without claiming the group's other members.
resource "kestrane_server_group_membership" "apps" {
  group   = kestrane_server_group.web.id
  servers = kestrane_server.app[*].id
}

output "group_fqdn" {
  value = kestrane_server_group.web.fqdn
}
