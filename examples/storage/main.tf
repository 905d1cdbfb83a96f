# A Coffra container with metadata, access lists and versioning, and a storage-only API client
# for the program that writes into it, against a local kestrane-sim. Start the simulator, then:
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

# The identity the uploading program authenticates with.
resource "kestrane_api_client" "uploader" {
  name              = "report uploader"
  description       = "Publishes the nightly reports"
  permissions_group = "storage"
}

resource "kestrane_coffra_container" "versions" {
  name = "reports-versions"
}

resource "kestrane_coffra_container" "reports" {
  name = "reports"
  # Anyone may read and list; only the uploader may write.
  container_read    = [".r:*", ".rlistings"]
  container_write   = ["acc-43ks4:${kestrane_api_client.uploader.id}"]
  versions_location = kestrane_coffra_container.versions.name
  metadata = {
    owner     = "reporting"
    retention = "90 days"
  }
}

output "uploader_id" {
  value = kestrane_api_client.uploader.id
}

output "uploader_secret" {
  value     = kestrane_api_client.uploader.secret
  sensitive = true
}
