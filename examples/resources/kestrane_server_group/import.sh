terraform import kestrane_server_group.web grp-12345
