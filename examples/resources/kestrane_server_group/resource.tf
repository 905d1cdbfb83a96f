resource "kestrane_server_group" "web" {
  name        = "web"
  description = "front-end servers"
}

resource "kestrane_server" "proxy" {
  name          = "proxy-1"
  image         = "img-3ikco"
  type          = "1gb.ssd"
  server_groups = [kestrane_server_group.web.id]
}
