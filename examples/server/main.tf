# A server with a data volume against a local kestrane-sim. Start the simulator, then:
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

resource "kestrane_server" "web" {
  name      = "web-1"
  image     = "img-3ikco"
  type      = "1gb.ssd"
  zone      = "gb1-a"
  user_data = <<-CLOUDINIT
    #cloud-config
    packages:
      - nginx
  CLOUDINIT
}

output "ssh_host" {
  value = kestrane_server.web.ipv6_hostname
}
