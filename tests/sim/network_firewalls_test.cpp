#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class FirewallsTest : public SimTest {};

TEST_F(FirewallsTest, ApplyAndRemoveWithAServerGroup) {
  const std::string group = make("server_groups", Json{{"name", "g"}})["id"];
  const std::string other = make("server_groups", Json{{"name", "h"}})["id"];
  Answer created = post("firewall_policies", Json{{"name", "p"}});
  ASSERT_EQ(created.status, 201);
  const std::string policy = created.body["id"];
  EXPECT_THAT(policy, testing::MatchesRegex("fwp-[a-z0-9]{5}"));
  EXPECT_EQ(created.body["server_group"], nullptr);

  Answer applied = post("firewall_policies/" + policy + "/apply_to", Json{{"server_group", group}});
  ASSERT_EQ(applied.status, 202) << applied.body.dump();
  EXPECT_EQ(applied.body["server_group"]["id"], group);
  EXPECT_EQ(get("server_groups/" + group).body["firewall_policy"]["id"], policy);
  EXPECT_EQ(post("firewall_policies/" + policy + "/apply_to", Json{{"server_group", other}}).status, 422);

  // Removing from a group the policy is not applied to fails, so callers can tell.
  EXPECT_EQ(post("firewall_policies/" + policy + "/remove", Json{{"server_group", other}}).status, 422);
  Answer removed = post("firewall_policies/" + policy + "/remove", Json{{"server_group", group}});
  ASSERT_EQ(removed.status, 202);
  EXPECT_EQ(removed.body["server_group"], nullptr);
  EXPECT_EQ(get("server_groups/" + group).body["firewall_policy"], nullptr);
}

TEST_F(FirewallsTest, RulesBelongToTheirPolicy) {
  const std::string policy = make("firewall_policies", Json{{"name", "p"}})["id"];
  Answer rule = post("firewall_rules",
                     Json{{"firewall_policy", policy}, {"protocol", "tcp"}, {"destination_port", "80"}});
  ASSERT_EQ(rule.status, 201) << rule.body.dump();
  const std::string id = rule.body["id"];
  EXPECT_THAT(id, testing::MatchesRegex("fwr-[a-z0-9]{5}"));
  EXPECT_EQ(rule.body["firewall_policy"]["id"], policy);
  EXPECT_EQ(rule.body["source"], "");
  EXPECT_EQ(get("firewall_policies/" + policy).body["rules"][0]["id"], id);

  EXPECT_EQ(put("firewall_rules/" + id, Json{{"source_port", "1024-2048"}}).body["source_port"], "1024-2048");
  EXPECT_EQ(put("firewall_rules/" + id, Json{{"protocol", "256"}}).status, 422);
  EXPECT_EQ(post("firewall_rules", Json{{"protocol", "tcp"}}).status, 422);

  ASSERT_EQ(del("firewall_policies/" + policy).status, 200);
  EXPECT_EQ(get("firewall_rules/" + id).status, 404);
}

// Only the keys a rule update carries change; an empty text clears a field.
TEST_F(FirewallsTest, RuleUpdateClearsFieldsSentEmpty) {
  const std::string policy = make("firewall_policies", Json{{"name", "p"}})["id"];
  const std::string id = make("firewall_rules", Json{{"firewall_policy", policy},
                                                     {"protocol", "tcp"},
                                                     {"source", "10.0.0.0/8"},
                                                     {"destination_port", "443"},
                                                     {"description", "web"}})["id"];
  Answer updated = put("firewall_rules/" + id, Json{{"destination_port", ""}, {"protocol", "udp"}});
  ASSERT_EQ(updated.status, 200) << updated.body.dump();
  Json rule = get("firewall_rules/" + id).body;
  EXPECT_EQ(rule["destination_port"], "");
  EXPECT_EQ(rule["protocol"], "udp");
  EXPECT_EQ(rule["source"], "10.0.0.0/8");
  EXPECT_EQ(rule["description"], "web");
  Json listed = get("firewall_policies/" + policy).body["rules"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["destination_port"], "");
  EXPECT_EQ(listed[0]["protocol"], "udp");
}

}  // namespace
}  // namespace simtest
