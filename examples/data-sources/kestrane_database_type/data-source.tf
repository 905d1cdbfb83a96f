data "kestrane_database_type" "small" {
  name = "^Small$"
}

resource "kestrane_database_server" "app" {
  name          = "app"
  database_type = data.kestrane_database_type.small.id
  allow_access  = ["any"]
}
