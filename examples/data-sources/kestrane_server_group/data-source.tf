data "kestrane_server_group" "web" {
  name = "^web$"
}

resource "kestrane_server" "web" {
  name          = "web-1"
  image         = "img-3ikco"
  type          = "2gb.ssd"
  server_groups = [data.kestrane_server_group.web.id]
}
