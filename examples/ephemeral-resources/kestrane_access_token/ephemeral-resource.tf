ephemeral "kestrane_access_token" "current" {}

# A script run during apply calls the API with the provider's token, which reaches it only
# through the environment and is never stored.
resource "terraform_data" "server_count" {
  provisioner "local-exec" {
    command = "curl -sf -H \"Authorization: $TOKEN_TYPE $TOKEN\" \"$${API_URL}servers\" >/dev/null"
    environment = {
      TOKEN      = ephemeral.kestrane_access_token.current.access_token
      TOKEN_TYPE = ephemeral.kestrane_access_token.current.token_type
      API_URL    = ephemeral.kestrane_access_token.current.api_url
    }
  }
}
