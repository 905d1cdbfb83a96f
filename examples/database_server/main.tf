# A PostgreSQL database server open to a server group and one subnet, locked against
# deletion, with a weekly maintenance window and nightly snapshots, against a local
# kestrane-sim. Start the simulator, then:
#   export KESTRANE_API_URL=http://127.0.0.1:PORT/ KESTRANE_COFFRA_URL=http://127.0.0.1:PORT/
#   export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
#   terraform apply
# Set locked = false and apply again before destroying it.
terraform {
  required_providers {
    kestrane = {
      source = "kestrane/kestrane"
    }
  }
}

provider "kestrane" {
  account = "acc-43ks4"
}

resource "kestrane_server_group" "app" {
  name = "app servers"
}

resource "kestrane_database_server" "orders" {
  name                = "orders"
  description         = "order history"
  database_engine     = "postgresql"
  database_type       = "dbt-12345"
  zone                = "gb1-a"
  allow_access        = [kestrane_server_group.app.id, "10.16.0.0/24"]
  maintenance_weekday = 0 # Sunday
  maintenance_hour    = 3 # 03:00-03:59
  snapshots_schedule  = "0 2 * * *"
  snapshots_retention = "7"
  locked              = true
}

output "admin_username" {
  value = kestrane_database_server.orders.admin_username
}

output "admin_password" {
  value     = kestrane_database_server.orders.admin_password
  sensitive = true
}
