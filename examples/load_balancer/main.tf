# Two servers behind a load balancer with an HTTPS listener, and a cloud IP mapped onto
# the balancer, against a local kestrane-sim. Make a certificate and its key (for a test,
# `openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=www.example.com -keyout key.pem
# -out cert.pem`), start the simulator, then:
#   export KESTRANE_API_URL=http://127.0.0.1:PORT/ KESTRANE_COFFRA_URL=http://127.0.0.1:PORT/
#   export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
#   export TF_VAR_certificate_pem="$(cat cert.pem)" TF_VAR_certificate_private_key="$(cat key.pem)"
#   terraform apply
# The state keeps only the digests of the certificate and the key.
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

variable "certificate_pem" {
  type = string
}

variable "certificate_private_key" {
  type      = string
  sensitive = true
}

resource "kestrane_server" "web" {
  count = 2
  name  = "web-${count.index}"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

resource "kestrane_load_balancer" "web" {
  name                    = "web"
  policy                  = "round-robin"
  nodes                   = kestrane_server.web[*].id
  certificate_pem         = var.certificate_pem
  certificate_private_key = var.certificate_private_key
  https_redirect          = true

  listener {
    protocol = "https"
    in       = 443
    out      = 80
  }
  listener {
    protocol = "http"
    in       = 80
    out      = 80
  }

  healthcheck {
    type    = "http"
    port    = 80
    request = "/health"
  }
}

resource "kestrane_cloudip" "web" {
  name   = "www"
  target = kestrane_load_balancer.web.id
}

output "address" {
  value = kestrane_cloudip.web.public_ipv4
}
