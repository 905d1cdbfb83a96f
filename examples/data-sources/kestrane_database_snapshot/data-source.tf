data "kestrane_database_snapshot" "nightly" {
  name            = "^nightly$"
  database_engine = "mysql"
  most_recent     = true
}

resource "kestrane_database_server" "restored" {
  name         = "restored"
  snapshot     = data.kestrane_database_snapshot.nightly.id
  allow_access = ["any"]
}
