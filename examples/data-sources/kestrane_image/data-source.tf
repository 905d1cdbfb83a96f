data "kestrane_image" "debian" {
  name        = "^debian-.*-amd64$"
  arch        = "x86_64"
  official    = true
  most_recent = true
}

resource "kestrane_server" "web" {
  name  = "web-1"
  image = data.kestrane_image.debian.id
  type  = "2gb.ssd"
}
