/*
 * Follows cloud IPs through mapping, unmapping and deletion, and checks their targets and port
 * translators. A map or unmap request answers 202 with the links to the target already changed,
 * while the status keeps its old value until settle() moves the fake clock past the state delay.
 * make() settles after creating and post() does not, so the tests map with post() when they look
 * at the state in between.
 */
#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class CloudIPsTest : public SimTest {};

TEST_F(CloudIPsTest, MapToAServerThenUnmap) {
  Answer created = post("cloud_ips", Json{{"name", "web"}});
  ASSERT_EQ(created.status, 201) << created.body.dump();
  const std::string id = created.body["id"];
  EXPECT_THAT(id, testing::MatchesRegex("cip-[a-z0-9]{5}"));
  EXPECT_EQ(created.body["status"], "unmapped");
  EXPECT_EQ(created.body["public_ip"], created.body["public_ipv4"]);
  for (const char* key : {"interface", "server", "server_group", "load_balancer", "database_server"}) {
    EXPECT_EQ(created.body[key], nullptr) << key;
  }

  Json server = makeServer();
  const std::string serverId = server["id"];
  Answer mapped = post("cloud_ips/" + id + "/map", Json{{"destination", serverId}});
  ASSERT_EQ(mapped.status, 202) << mapped.body.dump();
  EXPECT_EQ(mapped.body["status"], "unmapped");
  // The destination names a server, but the mapping lands on its first interface; both links show
  // at once, before the status changes.
  EXPECT_EQ(mapped.body["interface"]["id"], server["interfaces"][0]["id"]);
  EXPECT_EQ(mapped.body["server"]["id"], serverId);
  settle();
  EXPECT_EQ(get("cloud_ips/" + id).body["status"], "mapped");
  Json onServer = get("servers/" + serverId).body["cloud_ips"];
  ASSERT_EQ(onServer.size(), 1u);
  EXPECT_EQ(onServer[0]["public_ip"], created.body["public_ip"]);
  EXPECT_EQ(onServer[0]["fqdn"], created.body["fqdn"]);

  // Being mapped already is enough for a refusal, even with the same destination.
  EXPECT_EQ(post("cloud_ips/" + id + "/map", Json{{"destination", serverId}}).status, 422);
  EXPECT_EQ(del("cloud_ips/" + id).status, 422);  // unmap first

  Answer unmapping = post("cloud_ips/" + id + "/unmap");
  ASSERT_EQ(unmapping.status, 202);
  EXPECT_EQ(unmapping.body["status"], "mapped");  // until the state delay has passed
  EXPECT_EQ(unmapping.body["interface"], nullptr);
  settle();
  Json unmapped = get("cloud_ips/" + id).body;
  EXPECT_EQ(unmapped["status"], "unmapped");
  EXPECT_EQ(unmapped["server"], nullptr);
  EXPECT_EQ(post("cloud_ips/" + id + "/unmap").status, 422);
  EXPECT_EQ(del("cloud_ips/" + id).status, 200);
  EXPECT_EQ(get("cloud_ips/" + id).status, 404);
}

TEST_F(CloudIPsTest, OutlivesTheServerItWasMappedTo) {
  // cloud_ip has the server created with a cloud IP of its own, and the settling in make() lets
  // that mapping finish before it is read.
  Json server = make("servers", Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"cloud_ip", true}});
  const std::string serverId = server["id"];
  Json mapped = get("servers/" + serverId).body["cloud_ips"];
  ASSERT_EQ(mapped.size(), 1u);
  const std::string id = mapped[0]["id"];
  EXPECT_EQ(get("cloud_ips/" + id).body["status"], "mapped");

  ASSERT_EQ(del("servers/" + serverId).status, 202);
  // Read without settling: deleting the server frees the address at once, unlike an unmap request,
  // whose status waits for the state delay.
  Json left = get("cloud_ips/" + id).body;
  EXPECT_EQ(left["status"], "unmapped");
  EXPECT_EQ(left["interface"], nullptr);
  EXPECT_EQ(del("cloud_ips/" + id).status, 200);
}

TEST_F(CloudIPsTest, MapsToEachKindOfTarget) {
  const std::string group = make("server_groups", Json{{"name", "g"}})["id"];
  // In nlohmann's braces the string-keyed pairs become one object, and the extra braces around it
  // make a one-element array of listeners.
  const std::string lb =
      make("load_balancers", Json{{"listeners", {{{"protocol", "tcp"}, {"in", 1}, {"out", 1}}}}})["id"];
  const std::string dbs = make("database_servers", Json{{"allow_access", {"any"}}})["id"];
  struct Case {
    std::string target, key;
  };
  for (const auto& c :
       {Case{group, "server_group"}, Case{lb, "load_balancer"}, Case{dbs, "database_server"}}) {
    SCOPED_TRACE(c.key);
    const std::string id = make("cloud_ips", Json::object())["id"];
    Answer mapped = post("cloud_ips/" + id + "/map", Json{{"destination", c.target}});
    ASSERT_EQ(mapped.status, 202) << mapped.body.dump();
    EXPECT_EQ(mapped.body[c.key]["id"], c.target);
  }
  EXPECT_EQ(get("load_balancers/" + lb).body["cloud_ips"].size(), 1u);
  // The target lists the address straight away: nothing has advanced the clock since the database
  // server was mapped.
  EXPECT_EQ(get("database_servers/" + dbs).body["cloud_ips"].size(), 1u);
  // A fresh address, so the 422 comes from the unknown destination and not from an existing
  // mapping.
  const std::string spare = make("cloud_ips", Json::object())["id"];
  EXPECT_EQ(post("cloud_ips/" + spare + "/map", Json{{"destination", "srv-nope0"}}).status, 422);
}

TEST_F(CloudIPsTest, UpdateKeepsTranslatorsUnlessGivenAndAnEmptyListClearsThem) {
  Json cip = make("cloud_ips",
                  Json{{"port_translators", {{{"incoming", 80}, {"outgoing", 8080}, {"protocol", "tcp"}}}}});
  const std::string id = cip["id"];
  Json updated = put("cloud_ips/" + id, Json{{"reverse_dns", "www.example.com"}}).body;
  EXPECT_EQ(updated["reverse_dns"], "www.example.com");
  EXPECT_EQ(updated["port_translators"].size(), 1u);
  EXPECT_EQ(put("cloud_ips/" + id, Json{{"mode", "NAT"}}).status, 422);
  EXPECT_EQ(put("cloud_ips/" + id, Json{{"port_translators", {{{"incoming", 0}, {"outgoing", 1}}}}}).status,
            422);
  // Leaving the key out keeps the translators, so clearing them takes an explicit Json::array();
  // empty braces would send null instead.
  Answer cleared = put("cloud_ips/" + id, Json{{"port_translators", Json::array()}});
  ASSERT_EQ(cleared.status, 200) << cleared.body.dump();
  EXPECT_EQ(cleared.body["port_translators"], Json::array());
  // Read back to show that the cleared list was stored and not just echoed.
  EXPECT_EQ(get("cloud_ips/" + id).body["port_translators"], Json::array());
}

}  // namespace
}  // namespace simtest
