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
  nodes                   = kestrane_server.web[*].id
  certificate_pem         = var.certificate_pem
  certificate_private_key = var.certificate_private_key
  locked                  = true

  listener {
    protocol = "https"
    in       = 443
    out      = 80
  }

  healthcheck {
    type    = "http"
    port    = 80
    request = "/health"
  }
}
