data "kestrane_server_type" "small" {
  handle = "^2gb\\.ssd$"
}

resource "kestrane_server" "web" {
  name  = "web-1"
  image = "img-3ikco"
  type  = data.kestrane_server_type.small.id
}
