terraform import kestrane_server.web srv-12345
