terraform import kestrane_firewall_policy.web fwp-12345
