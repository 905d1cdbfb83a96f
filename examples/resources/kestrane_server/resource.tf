resource "kestrane_server" "web" {
  name      = "web-1"
  image     = "img-3ikco"
  type      = "1gb.ssd"
  zone      = "gb1-a"
  user_data = <<-CLOUDINIT
    #cloud-config
    packages:
      - nginx
  CLOUDINIT
}
