terraform import kestrane_firewall_rule.ssh fwr-12345
