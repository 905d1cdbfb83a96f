# A config map against a local kestrane-sim. Start the simulator, then:
#   export KESTRANE_API_URL=http://127.0.0.1:PORT/ KESTRANE_COFFRA_URL=http://127.0.0.1:PORT/
#   export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
#   terraform apply
# With the locally built provider named by dev_overrides in the CLI configuration (as
# scripts/quickstart does), skip `terraform init`: it is not needed, and it fails looking
# the overridden provider up elsewhere. With the provider installed from a mirror, run
# `terraform init` first.
terraform {
  required_providers {
    kestrane = {
      source = "kestrane/kestrane"
    }
  }
}

# Every setting may come from its KESTRANE_ environment variable instead.
provider "kestrane" {
  account = "acc-43ks4"
}

resource "kestrane_config_map" "app" {
  name = "application settings"
  data = {
    web = jsonencode({ listen = 8080, workers = 4 })
    db  = jsonencode({ pool = 10 })
  }
}

output "config_map_id" {
  value = kestrane_config_map.app.id
}
