# A small web stack against a local kestrane-sim: a server built from the newest Ubuntu image,
# with a data volume, in a server group behind a firewall policy; a load balancer in front of
# it, reached through a cloud IP; a Coffra container for its assets and a config map holding
# its settings. Start the simulator, then:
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

# Looked up rather than hard-coded, so a new image release is picked up on the next apply
# (replacing the server: `image` forces a new one).
data "kestrane_image" "ubuntu" {
  name        = "^ubuntu-.*-amd64-server$"
  status      = "available"
  official    = true
  most_recent = true
}

# The firewall policy applies to the group, so every server that joins it is covered.
resource "kestrane_server_group" "web" {
  name        = "web"
  description = "quickstart web servers"
}

resource "kestrane_firewall_policy" "web" {
  name         = "web"
  description  = "what the web servers accept"
  server_group = kestrane_server_group.web.id
}

resource "kestrane_firewall_rule" "ssh" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "SSH from the office"
  protocol         = "tcp"
  source           = "203.0.113.0/24"
  destination_port = "22"
}

resource "kestrane_firewall_rule" "http" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "HTTP, which the load balancer forwards"
  protocol         = "tcp"
  source           = "any"
  destination_port = "80"
}

resource "kestrane_server" "web" {
  name          = "web-1"
  image         = data.kestrane_image.ubuntu.id
  type          = "1gb.ssd"
  zone          = "gb1-a"
  server_groups = [kestrane_server_group.web.id]
  # The state keeps only a digest of this.
  user_data = <<-CLOUDINIT
    #cloud-config
    packages:
      - nginx
  CLOUDINIT
}

# Kept apart from the boot disk, so the server can be replaced without losing the data.
resource "kestrane_volume" "data" {
  name             = "web data"
  size             = 2048
  filesystem_type  = "ext4"
  filesystem_label = "webdata"
  server           = kestrane_server.web.id
}

resource "kestrane_load_balancer" "web" {
  name   = "web"
  policy = "least-connections"
  nodes  = [kestrane_server.web.id]

  listener {
    protocol = "http"
    in       = 80
    out      = 80
  }

  healthcheck {
    type    = "http"
    port    = 80
    request = "/"
  }
}

# The stable public address: it can be mapped onto another balancer later without a DNS change.
resource "kestrane_cloudip" "web" {
  name   = "www"
  target = kestrane_load_balancer.web.id
}

resource "kestrane_coffra_container" "assets" {
  name           = "web-assets"
  container_read = [".r:*"] # anyone may fetch an asset, nobody may list them
  metadata = {
    owner = "web"
  }
}

# Each value is a JSON object; the application reads where it is reached and where its
# assets are.
resource "kestrane_config_map" "app" {
  name = "application settings"
  data = {
    web = jsonencode({
      public_address = kestrane_cloudip.web.public_ipv4
      assets         = kestrane_coffra_container.assets.name
      workers        = 4
    })
  }
}

output "image" {
  value = "${data.kestrane_image.ubuntu.name} (${data.kestrane_image.ubuntu.id})"
}

output "server_id" {
  value = kestrane_server.web.id
}

output "data_volume_id" {
  value = kestrane_volume.data.id
}

output "server_group_id" {
  value = kestrane_server_group.web.id
}

output "firewall_policy_id" {
  value = kestrane_firewall_policy.web.id
}

output "load_balancer_id" {
  value = kestrane_load_balancer.web.id
}

output "cloud_ip_address" {
  value = kestrane_cloudip.web.public_ipv4
}

output "container_name" {
  value = kestrane_coffra_container.assets.name
}

output "config_map_id" {
  value = kestrane_config_map.app.id
}
