# Looking objects up instead of hard-coding their identifiers, against a local kestrane-sim.
# Start the simulator, then:
#   export KESTRANE_API_URL=http://127.0.0.1:PORT/ KESTRANE_COFFRA_URL=http://127.0.0.1:PORT/
#   export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
#   terraform apply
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

# The newest official 64-bit Debian image.
data "kestrane_image" "debian" {
  name        = "^debian-.*-amd64$"
  arch        = "x86_64"
  official    = true
  most_recent = true
}

# A bare "ssd" would match every SSD type; anchored (and the dot escaped) only the one handle.
data "kestrane_server_type" "small" {
  handle = "^2gb\\.ssd$"
}

data "kestrane_server_group" "web" {
  name = "^web$"
}

resource "kestrane_server" "web" {
  name          = "web-1"
  image         = data.kestrane_image.debian.id
  type          = data.kestrane_server_type.small.id
  server_groups = [data.kestrane_server_group.web.id]
}

# Last night's MySQL backup: several snapshots are named alike, the newest wins.
data "kestrane_database_snapshot" "nightly" {
  name            = "^nightly$"
  database_engine = "mysql"
  most_recent     = true
}

data "kestrane_database_type" "small" {
  name = "^Small$"
}

resource "kestrane_database_server" "restored" {
  name          = "restored-from-${data.kestrane_database_snapshot.nightly.name}"
  snapshot      = data.kestrane_database_snapshot.nightly.id
  database_type = data.kestrane_database_type.small.id
  allow_access  = [data.kestrane_server_group.web.id]
}

output "image" {
  value = "${data.kestrane_image.debian.name} (${data.kestrane_image.debian.id}, ${data.kestrane_image.debian.created_at})"
}

output "database_engine" {
  value = "${data.kestrane_database_snapshot.nightly.database_engine} ${data.kestrane_database_snapshot.nightly.database_version}"
}
