provider "kestrane" {
  apiclient = "cli-xxxxx"
  apisecret = var.kestrane_secret
  account   = "acc-xxxxx"
}
