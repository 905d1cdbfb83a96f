resource "kestrane_server_group" "web" {
  name = "web"
}

resource "kestrane_server" "app" {
  count = 2
  name  = "app-${count.index + 1}"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

resource "kestrane_server_group_membership" "apps" {
  group   = kestrane_server_group.web.id
  servers = kestrane_server.app[*].id
}
