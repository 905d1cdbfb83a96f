resource "kestrane_config_map" "app" {
  name = "application settings"
  data = {
    web = jsonencode({ listen = 8080, workers = 4 })
  }
}
