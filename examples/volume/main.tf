# A formatted data volume attached to a server, against a local kestrane-sim. Start the
# simulator, then:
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

resource "kestrane_server" "db" {
  name  = "db-1"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

resource "kestrane_volume" "data" {
  name             = "database files"
  size             = 20480
  filesystem_type  = "ext4"
  filesystem_label = "dbdata"
  server           = kestrane_server.db.id
}

output "volume_status" {
  value = kestrane_volume.data.status
}
