data "kestrane_database_snapshot" "nightly" {
  name        = "^nightly$"
  most_recent = true
}

resource "kestrane_database_server" "restored" {
  name         = "restored"
  snapshot     = data.kestrane_database_snapshot.nightly.id
  allow_access = ["any"]
}
