resource "kestrane_server" "db" {
  name  = "db-1"
  image = "img-3ikco"
  type  = "1gb.ssd"
}
resource "kestrane_volume" "data" {
  name             = "database files"
  size             = 20480
  filesystem_type  = "ext4"
  filesystem_label = "dbdata"
  server           = kestrane_server.db.id
}
