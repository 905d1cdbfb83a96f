resource "kestrane_firewall_policy" "web" {
  name = "web"
}

resource "kestrane_firewall_rule" "ssh" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "SSH from anywhere"
  protocol         = "tcp"
  source           = "any"
  destination_port = "22"
}

resource "kestrane_firewall_rule" "https" {
  firewall_policy  = kestrane_firewall_policy.web.id
  description      = "HTTPS from the office"
  protocol         = "tcp"
  source           = "203.0.113.0/24"
  destination_port = "443"
}

resource "kestrane_firewall_rule" "ping" {
  firewall_policy = kestrane_firewall_policy.web.id
  protocol        = "icmp"
  source          = "any"
  icmp_type_name  = "echo-request"
}
