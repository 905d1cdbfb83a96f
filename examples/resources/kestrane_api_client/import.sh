terraform import kestrane_api_client.backup cli-12345
