terraform import kestrane_cloudip.web cip-12345
