terraform import kestrane_volume.data vol-12345
