terraform import kestrane_load_balancer.web lba-12345
