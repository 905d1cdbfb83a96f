#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class LoadBalancersTest : public SimTest {
 protected:
  static Json nodes(std::initializer_list<std::string> ids) {
    Json list = Json::array();
    for (const auto& id : ids) list.push_back(Json{{"node", id}});
    return list;
  }
  Json makeBalancer() {
    return make("load_balancers", Json{{"name", "lb"},
                                       {"listeners", {{{"protocol", "http"}, {"in", 80}, {"out", 8080}}}},
                                       {"healthcheck", {{"type", "http"}, {"port", 8080}}}});
  }
};

TEST_F(LoadBalancersTest, CreateFillsDefaultsAndBecomesActive) {
  Answer created =
      post("load_balancers", Json{{"listeners", {{{"protocol", "tcp"}, {"in", 443}, {"out", 443}}}},
                                  {"healthcheck", {{"type", "tcp"}, {"port", 443}}}});
  ASSERT_EQ(created.status, 202) << created.body.dump();
  const std::string id = created.body["id"];
  EXPECT_THAT(id, testing::MatchesRegex("lba-[a-z0-9]{5}"));
  EXPECT_EQ(created.body["status"], "creating");
  EXPECT_EQ(created.body["policy"], "least-connections");
  EXPECT_EQ(created.body["listeners"][0]["timeout"], 50000);
  EXPECT_EQ(created.body["healthcheck"]["request"], "/");
  EXPECT_EQ(created.body["healthcheck"]["interval"], 5000);
  settle();
  EXPECT_EQ(get("load_balancers/" + id).body["status"], "active");

  ASSERT_EQ(del("load_balancers/" + id).status, 202);
  EXPECT_EQ(get("load_balancers/" + id).body["status"], "deleting");
  settle();
  EXPECT_EQ(get("load_balancers/" + id).body["status"], "deleted");
}

TEST_F(LoadBalancersTest, NodeActionsTakeBareArrays) {
  const std::string id = makeBalancer()["id"];
  const std::string a = makeServer()["id"], b = makeServer()["id"];

  Answer added = post("load_balancers/" + id + "/add_nodes", nodes({a, b}));
  ASSERT_EQ(added.status, 202) << added.body.dump();
  ASSERT_EQ(added.body["nodes"].size(), 2u);
  EXPECT_EQ(added.body["nodes"][0]["id"], a);

  Answer wrapped = post("load_balancers/" + id + "/add_nodes", Json{{"nodes", nodes({a})}});
  EXPECT_EQ(wrapped.status, 400);
  EXPECT_EQ(post("load_balancers/" + id + "/add_nodes", nodes({"srv-nope0"})).status, 422);

  Answer removed = post("load_balancers/" + id + "/remove_nodes", nodes({a}));
  ASSERT_EQ(removed.status, 202);
  ASSERT_EQ(removed.body["nodes"].size(), 1u);
  EXPECT_EQ(removed.body["nodes"][0]["id"], b);
  EXPECT_EQ(post("load_balancers/" + id + "/remove_nodes", nodes({a})).status, 422);

  // A deleted server stops being a node.
  del("servers/" + b);
  EXPECT_TRUE(get("load_balancers/" + id).body["nodes"].empty());
}

TEST_F(LoadBalancersTest, ListenerActionsTakeBareArrays) {
  const std::string id = makeBalancer()["id"];
  Answer added =
      post("load_balancers/" + id + "/add_listeners",
           Json::array({{{"protocol", "tcp"}, {"in", 22}, {"out", 22}, {"proxy_protocol", "v2"}}}));
  ASSERT_EQ(added.status, 202) << added.body.dump();
  EXPECT_EQ(added.body["listeners"].size(), 2u);
  EXPECT_EQ(post("load_balancers/" + id + "/add_listeners",
                 Json::array({{{"protocol", "tcp"}, {"in", 22}, {"out", 1}}}))
                .status,
            422);
  Answer removed =
      post("load_balancers/" + id + "/remove_listeners", Json::array({{{"protocol", "http"}, {"in", 80}}}));
  ASSERT_EQ(removed.status, 202);
  ASSERT_EQ(removed.body["listeners"].size(), 1u);
  EXPECT_EQ(removed.body["listeners"][0]["in"], 22);
}

TEST_F(LoadBalancersTest, UpdateReplacesListsAndDomains) {
  const std::string id = makeBalancer()["id"];
  Answer withDomains =
      put("load_balancers/" + id, Json{{"domains", {"a.example.com"}}, {"policy", "round-robin"}});
  ASSERT_EQ(withDomains.status, 202) << withDomains.body.dump();
  EXPECT_EQ(withDomains.body["acme"]["domains"][0]["identifier"], "a.example.com");
  EXPECT_EQ(withDomains.body["policy"], "round-robin");
  EXPECT_EQ(put("load_balancers/" + id, Json{{"domains", Json::array()}}).body["acme"], nullptr);
  EXPECT_EQ(put("load_balancers/" + id, Json{{"policy", "round_robin"}}).status, 422);
  EXPECT_EQ(put("load_balancers/" + id, Json{{"listeners", Json::array()}}).status, 422);

  Answer withCert = put(
      "load_balancers/" + id,
      Json{{"certificate_pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
           {"certificate_private_key", "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n"}});
  ASSERT_EQ(withCert.status, 202) << withCert.body.dump();
  EXPECT_TRUE(withCert.body["certificate"]["fingerprint"].is_string());
  EXPECT_THAT(withCert.body.dump(), testing::Not(testing::HasSubstr("PRIVATE KEY")));
  // A renewed certificate may keep the key sent before; a first one needs its key.
  const std::string renewed = "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(put("load_balancers/" + id, Json{{"certificate_pem", renewed}}).status, 202);
  const std::string other = makeBalancer()["id"];
  EXPECT_EQ(put("load_balancers/" + other, Json{{"certificate_pem", renewed}}).status, 422);
}

TEST_F(LoadBalancersTest, UpdateTakesNodesAndListenersAsWholeLists) {
  const std::string a = makeServer()["id"], b = makeServer()["id"];
  const Json two = {{{"protocol", "http"}, {"in", 80}, {"out", 8080}},
                    {{"protocol", "tcp"}, {"in", 22}, {"out", 22}, {"timeout", 1000}}};
  const std::string id = make("load_balancers", Json{{"listeners", two}, {"nodes", nodes({a, b})}})["id"];
  Answer updated =
      put("load_balancers/" + id, Json{{"listeners", Json::array({two[1]})}, {"nodes", nodes({b})}});
  ASSERT_EQ(updated.status, 202) << updated.body.dump();
  ASSERT_EQ(updated.body["listeners"].size(), 1u);
  EXPECT_EQ(updated.body["listeners"][0]["in"], 22);
  EXPECT_EQ(updated.body["listeners"][0]["timeout"], 1000);
  ASSERT_EQ(updated.body["nodes"].size(), 1u);
  EXPECT_EQ(updated.body["nodes"][0]["id"], b);
  // Keys left out keep what the balancer has.
  Answer renamed = put("load_balancers/" + id, Json{{"name", "renamed"}});
  EXPECT_EQ(renamed.body["listeners"].size(), 1u);
  EXPECT_EQ(renamed.body["nodes"].size(), 1u);
}

TEST_F(LoadBalancersTest, PrivateKeyIsNeitherKeptNorAnsweredNorLogged) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIEsecretkeymaterial\n-----END PRIVATE KEY-----\n";
  sim_->clearRequests();
  Answer created =
      post("load_balancers",
           Json{{"listeners", {{{"protocol", "https"}, {"in", 443}, {"out", 80}}}},
                {"certificate_pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
                {"certificate_private_key", key}});
  ASSERT_EQ(created.status, 202) << created.body.dump();
  const std::string id = created.body["id"];
  EXPECT_TRUE(created.body["certificate"]["fingerprint"].is_string());
  std::string seen = created.body.dump() + get("load_balancers/" + id).body.dump() +
                     get("load_balancers").body.dump() + sim_->object("load_balancers", id)->dump();
  for (const auto& r : sim_->requests()) seen += r.body;
  EXPECT_EQ(seen.find("secretkeymaterial"), std::string::npos) << seen;
  ASSERT_FALSE(sim_->requests().empty());
  EXPECT_EQ(Json::parse(sim_->requests().front().body)["certificate_private_key"], "***");
}

TEST_F(LoadBalancersTest, LockRefusesDelete) {
  const std::string id = makeBalancer()["id"];
  put("load_balancers/" + id + "/lock_resource");
  Answer refused = del("load_balancers/" + id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error_name"], "resource_locked");
}

}  // namespace
}  // namespace simtest
