resource "kestrane_server_group" "web" {
  name = "web servers"
}

resource "kestrane_firewall_policy" "web" {
  name         = "web"
  description  = "what the web servers accept"
  server_group = kestrane_server_group.web.id
}
