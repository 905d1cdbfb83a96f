# A server group behind a firewall policy that lets in SSH from anywhere, HTTPS from one
# subnet and ping, against a local kestrane-sim. Start the simulator, then:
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
  name = "web servers"
}

resource "kestrane_firewall_policy" "web" {
  name         = "web"
  description  = "what the web servers accept"
  server_group = kestrane_server_group.web.id
}

resource "kestrane_firewall_rule" "ssh" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "SSH from anywhere"
  protocol         = "tcp"
  source           = "any"
  destination_port = "22"
}

resource "kestrane_firewall_rule" "https" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "HTTPS from the office"
  protocol         = "tcp"
  source           = "203.0.113.0/24"
  destination_port = "443"
}

resource "kestrane_firewall_rule" "ping" {
  firewall_policy = kestrane_firewall_policy.web.id
  description     = "ping"
  protocol        = "icmp"
  source          = "any"
  icmp_type_name  = "echo-request"
}
