terraform import kestrane_config_map.app cfg-12345
