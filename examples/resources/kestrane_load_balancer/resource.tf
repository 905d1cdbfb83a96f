variable "certificate_pem" {
  type = string
}

# Ephemeral (Terraform 1.11 or later): given at plan and apply time, never stored.
variable "certificate_private_key" {
  type      = string
  sensitive = true
  ephemeral = true
}

resource "kestrane_server" "web" {
  count = 2
  name  = "web-${count.index}"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

resource "kestrane_load_balancer" "web" {
  name            = "web"
  nodes           = kestrane_server.web[*].id
  certificate_pem = var.certificate_pem
  # Write-only: sent when the balancer is made and whenever the version changes.
  certificate_private_key_wo         = var.certificate_private_key
  certificate_private_key_wo_version = 1
  locked                             = true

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
