resource "kestrane_server_group" "app" {
  name = "app servers"
}

resource "kestrane_database_server" "orders" {
  name                = "orders"
  database_engine     = "postgresql"
  database_version    = "14"
  database_type       = "dbt-12345"
  zone                = "gb1-a"
  allow_access        = [kestrane_server_group.app.id, "10.16.0.0/24"]
  maintenance_weekday = 0 # Sunday
  maintenance_hour    = 3 # 03:00-03:59
  snapshots_schedule  = "0 2 * * *"
  snapshots_retention = "7"
  locked              = true
}
