resource "kestrane_api_client" "backup" {
  name              = "nightly backup"
  description       = "Writes the database dumps into Coffra"
  permissions_group = "storage"
}
