resource "kestrane_load_balancer" "web" {
  listener {
    protocol = "http"
    in       = 80
    out      = 8080
  }
  healthcheck {
    type = "tcp"
    port = 8080
  }
}

resource "kestrane_cloudip" "web" {
  name        = "www"
  reverse_dns = "www.example.com"
  target      = kestrane_load_balancer.web.id

  port_translator {
    protocol = "tcp"
    incoming = 2222
    outgoing = 22
  }
}
