resource "kestrane_coffra_container" "assets" {
  name            = "web-assets"
  container_read  = [".r:*", ".rlistings"]
  container_write = ["acc-43ks4:cli-dw8vk"]
  metadata = {
    owner       = "web team"
    cache-scope = "public/static"
  }
  versions_location = "web-assets-versions"
}
