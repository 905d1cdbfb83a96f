// Realistic answers of the API, shared by the decoding tests and benchmarks.
#pragma once

#include <string_view>

namespace fixtures {

// Holds one full server answer as a raw string, so the first `)"` ends it and a JSON slip shows
// only when the text is decoded. Its values cover cases a decoder has to tell apart: times with
// `Z`, with microseconds and with a `+00:00` offset; null in `deleted_at` and the console fields;
// an empty list in `snapshots`, and an empty string as the volume's name. `snapshots_retention` is
// the quoted "7" while `cores` is the bare number 2, so they arrive as different JSON types.
// `some_future_key` holds an object with a mixed list, so skipping it means passing over a whole
// nested value.
inline constexpr std::string_view kServer = R"({
  "id": "srv-lv426", "resource_type": "server", "url": "https://api.gb1.example.test/1.0/servers/srv-lv426",
  "name": "web-1", "status": "active", "hostname": "srv-lv426", "fqdn": "srv-lv426.gb1.example.test",
  "user_data": "I2Nsb3VkLWNvbmZpZw==", "created_at": "2024-03-01T10:20:30Z", "deleted_at": null,
  "started_at": "2024-03-01T10:21:00.123456Z", "snapshots_schedule": "0 4 * * *",
  "snapshots_schedule_next_at": "2024-03-02T04:00:00+00:00", "snapshots_retention": "7",
  "locked": true, "compatibility_mode": false, "disk_encrypted": true,
  "console_url": null, "console_token": null, "console_token_expires": null,
  "account": {"id": "acc-43ks4", "resource_type": "account", "url": "https://api.gb1.example.test/1.0/accounts/acc-43ks4", "name": "Acme", "status": "active"},
  "image": {"id": "img-3ikco", "resource_type": "image", "url": "https://api.gb1.example.test/1.0/images/img-3ikco", "name": "Ubuntu 22.04", "username": "ubuntu", "status": "available", "arch": "x86_64", "official": true, "public": true, "owner": "acc-xxxxx", "source_type": "upload", "source_trigger": "manual", "virtual_size": 2252, "disk_size": 2252, "min_ram": 512, "created_at": "2023-01-01T00:00:00Z"},
  "zone": {"id": "zon-remk1", "resource_type": "zone", "url": "https://api.gb1.example.test/1.0/zones/zon-remk1", "handle": "gb1-a"},
  "server_type": {"id": "typ-zx45f", "resource_type": "server_type", "url": "https://api.gb1.example.test/1.0/server_types/typ-zx45f", "name": "Small", "status": "available", "cores": 2, "ram": 2048, "handle": "small", "disk_size": 81920, "storage_type": "local"},
  "cloud_ips": [{"id": "cip-k4a25", "resource_type": "cloud_ip", "url": "https://api.gb1.example.test/1.0/cloud_ips/cip-k4a25", "name": "web", "public_ip": "109.107.50.1", "public_ipv4": "109.107.50.1", "public_ipv6": "2a02:1348:ffff:ffff::6d6b:3201", "fqdn": "cip-k4a25.gb1.example.test", "reverse_dns": "web.example.com", "status": "mapped", "mode": "nat"}],
  "server_groups": [{"id": "grp-sda44", "resource_type": "server_group", "url": "https://api.gb1.example.test/1.0/server_groups/grp-sda44", "name": "default", "description": "All new servers are added to this group unless specified otherwise.", "default": true, "fqdn": "grp-sda44.gb1.example.test", "created_at": "2023-06-01T00:00:00Z"}],
  "snapshots": [],
  "interfaces": [{"id": "int-ds42k", "resource_type": "interface", "url": "https://api.gb1.example.test/1.0/interfaces/int-ds42k", "mac_address": "02:24:19:00:00:ee", "ipv4_address": "10.0.0.4", "ipv6_address": "2a02:1348:14c:1::1"}],
  "volumes": [{"id": "vol-po5we", "resource_type": "volume", "url": "https://api.gb1.example.test/1.0/volumes/vol-po5we", "name": "", "status": "attached", "boot": true, "delete_with_server": true, "encrypted": true, "filesystem_type": "ext4", "size": 81920, "source": "img-3ikco", "source_type": "image", "storage_type": "network", "serial": "vol-po5we", "locked": false}],
  "some_future_key": {"nested": [1, 2, {"deep": true}]}
})";

// Covers lists of objects and optional parts. The first listener has a null `proxy_protocol` and
// the second the string `v2-ssl`, so the field must allow both. `certificate` is null at the top
// level but an object inside `acme`, so the two depths must not be mixed up. Related objects are
// cut down: `account` has just an id and a name, and the second node has no `name`, so a missing
// key must be accepted as well as a null one. `port_translators` is a list within a list, and its
// 80 to 8080 matches `in` and `out` of the first listener.
inline constexpr std::string_view kLoadBalancer = R"({
  "id": "lba-1235f", "resource_type": "load_balancer", "url": "https://api.gb1.example.test/1.0/load_balancers/lba-1235f",
  "name": "front", "status": "active", "locked": false, "https_redirect": true, "ssl_minimum_version": "TLSv1.2",
  "buffer_size": 4096, "policy": "least-connections",
  "listeners": [{"protocol": "http", "in": 80, "out": 8080, "timeout": 50000, "proxy_protocol": null},
                {"protocol": "https", "in": 443, "out": 8080, "timeout": 50000, "proxy_protocol": "v2-ssl"}],
  "healthcheck": {"type": "http", "port": 8080, "request": "/health", "interval": 5000, "timeout": 5000, "threshold_up": 3, "threshold_down": 3},
  "certificate": null,
  "acme": {"certificate": {"fingerprint": "ab:cd", "expires_at": "2024-06-01T00:00:00Z", "issued_at": "2024-03-01T00:00:00Z"},
           "domains": [{"identifier": "www.example.com", "status": "verified", "last_message": ""}]},
  "created_at": "2024-03-01T10:20:30Z", "deleted_at": null,
  "account": {"id": "acc-43ks4", "name": "Acme"},
  "nodes": [{"id": "srv-lv426", "name": "web-1", "status": "active"}, {"id": "srv-lv427", "status": "inactive"}],
  "cloud_ips": [{"id": "cip-k4a25", "status": "mapped", "port_translators": [{"incoming": 80, "outgoing": 8080, "protocol": "tcp"}]}]
})";

// Holds one account with many lists of related objects, cut down to a few keys. The key `2fa`
// starts with a digit, so it cannot be a C++ member name and needs a separate wire name.
// `address_2` and `county` are empty strings while `vat_registration_number` is null.
// `destination_port` is the string "22", but limits such as `ram_limit` are numbers.
// `servers_used` is 2 and matches the two entries in `servers`; keep such pairs in step when
// editing. Ids recur across the fixtures, but their states need not agree: `cip-k4a25` is unmapped
// here and mapped in `kServer`.
inline constexpr std::string_view kAccount = R"({
  "id": "acc-43ks4", "resource_type": "account", "url": "https://api.gb1.example.test/1.0/accounts/acc-43ks4",
  "name": "Acme", "status": "active", "address_1": "1 High St", "address_2": "", "city": "Leeds", "county": "",
  "postcode": "LS1 1AA", "country_code": "GB", "country_name": "United Kingdom", "vat_registration_number": null,
  "telephone_number": "+441130000000", "telephone_verified": true, "verified_telephone": "+441130000000",
  "verified_ip": "192.0.2.1", "valid_credit_card": true, "servers_used": 2, "ram_limit": 65536, "ram_used": 4096,
  "dbs_instances_used": 1, "dbs_ram_limit": 16384, "dbs_ram_used": 2048, "block_storage_limit": 10240000,
  "block_storage_used": 163840, "cloud_ips_limit": 10, "cloud_ips_used": 1, "load_balancers_limit": 5,
  "load_balancers_used": 1, "library_ftp_host": "ftp.example.test", "library_ftp_user": "acc-43ks4",
  "library_ftp_password": "ftp-secret-1", "created_at": "2020-01-01T00:00:00Z", "verified_at": "2020-01-02T00:00:00Z",
  "owner": {"id": "usr-kl435", "name": "Ann", "email_address": "user@example.com", "2fa": {"enabled": true}},
  "clients": [{"id": "cli-dw8vk", "name": "ci", "permissions_group": "full", "revoked_at": null}],
  "images": [{"id": "img-3ikco", "status": "available"}],
  "servers": [{"id": "srv-lv426", "status": "active"}, {"id": "srv-lv427", "status": "inactive"}],
  "load_balancers": [{"id": "lba-1235f", "status": "active"}],
  "database_servers": [{"id": "dbs-123ab", "status": "active", "allow_access": ["any"]}],
  "database_snapshots": [{"id": "dbi-12345", "status": "available"}],
  "cloud_ips": [{"id": "cip-k4a25", "status": "unmapped"}],
  "server_groups": [{"id": "grp-sda44", "default": true}],
  "firewall_policies": [{"id": "fwp-j3654", "rules": [{"id": "fwr-1a2b3", "protocol": "tcp", "destination_port": "22"}]}],
  "users": [{"id": "usr-kl435"}],
  "volumes": [{"id": "vol-po5we", "status": "attached"}],
  "zones": [{"id": "zon-remk1", "handle": "gb1-a"}, {"id": "zon-remk2", "handle": "gb1-b"}]
})";

}  // namespace fixtures
