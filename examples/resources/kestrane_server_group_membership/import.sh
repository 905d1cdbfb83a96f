terraform import kestrane_server_group_membership.apps grp-12345/srv-aaaaa/srv-bbbbb
