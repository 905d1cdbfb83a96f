// Firewall policies and rules through the real CLI: one cycle, since the server in the
// group waits at least ten seconds on create and on delete.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

// What varies between the steps of the cycle; the defaults give the first configuration. The two
// strings are spliced into resource references, so they must name blocks that config() declares:
// "a" or "b" for the group, "web" or "spare" for the policy.
struct Settings {
  std::string policyGroup = "a";
  std::string httpsPolicy = "web";
  bool sshPort = true;
};

// Groups a (with a server) and b; policy web applied to one of them, policy spare applied
// to none; three rules.
std::string config(const Settings& s) {
  // The names land inside references, not quoted values: policyGroup "b" yields
  // `kestrane_server_group.b.id`, from which Terraform also learns what to create first.
  std::string out = R"(
resource "kestrane_server_group" "a" { name = "a" }
resource "kestrane_server_group" "b" { name = "b" }
resource "kestrane_server" "s" {
  name          = "s"
  image         = "img-3ikco"
  type          = "1gb.ssd"
  server_groups = [kestrane_server_group.a.id]
}
resource "kestrane_firewall_policy" "web" {
  name         = "web"
  server_group = kestrane_server_group.)" +
                    s.policyGroup + R"(.id
}
resource "kestrane_firewall_policy" "spare" { name = "spare" }
resource "kestrane_firewall_rule" "ssh" {
  firewall_policy = kestrane_firewall_policy.web.id
  protocol        = "tcp"
  source          = "any"
)";
  // Without the port the whole line is left out, so the attribute is unset rather than set to an
  // empty string. The ssh block above stays open for this line and is closed just below.
  if (s.sshPort) out += "  destination_port = \"22\"\n";
  out += R"(}
resource "kestrane_firewall_rule" "https" {
  firewall_policy  = kestrane_firewall_policy.)" +
         s.httpsPolicy + R"(.id
  protocol         = "tcp"
  source           = "10.0.0.0/8"
  destination_port = "443"
  description      = "https"
}
resource "kestrane_firewall_rule" "ping" {
  firewall_policy = kestrane_firewall_policy.web.id
  protocol        = "icmp"
  icmp_type_name  = "echo-request"
}
# What refers to a rule follows it when a move replaces it.
resource "kestrane_config_map" "rules" {
  name = "rules"
  data = { https = jsonencode({ rule = kestrane_firewall_rule.https.id }) }
}
output "https_rule" { value = kestrane_firewall_rule.https.id }
)";
  return out;
}

// Checks compare two views: the Terraform state, as a snapshot in shown_, and the simulator's own
// objects. An apply does not refresh the snapshot; call show() before reading ids that a step may
// have changed.
class FirewallE2E : public SimTest {
 protected:
  // A text attribute of the resource at `address` in the state last shown by show().
  std::string value(const std::string& address, const std::string& key) const {
    // A missing resource or attribute gives "". An attribute that is present must be a string: the
    // JSON library throws on a null or a number.
    auto v = resourceValues(shown_, address);
    return v.is_object() ? v.value(key, "") : "";
  }
  void show() { shown_ = showJSON(ws_); }

  // The plan after each apply shows that what the provider read back matches the configuration. A
  // failed apply ends this helper before that plan.
  void applyThenPlanIsEmpty(const Settings& s, const std::string& step) {
    ws_.writeConfig(config(s));
    auto apply = ws_.apply();
    ASSERT_EQ(apply.exitCode, 0) << step << "\n" << apply.all();
    auto plan = ws_.plan();
    EXPECT_EQ(planOutcome(plan), PlanOutcome::NoChanges) << step << "\n" << plan.all();
  }

  // Asks the simulator, not the state. "(gone)" keeps a deleted policy apart from one applied to
  // no group, which gives "".
  std::string appliedGroup(const std::string& policy) const {
    auto p = sim_->object("firewall_policies", policy);
    return p ? p->value("_server_group", "") : "(gone)";
  }

  nlohmann::json shown_;
};

TEST_F(FirewallE2E, PolicyMovesRulesRegenerateDriftAndImport) {
  Settings s;
  applyThenPlanIsEmpty(s, "create");
  show();
  const std::string web = value("kestrane_firewall_policy.web", "id");
  const std::string groupA = value("kestrane_server_group.a", "id");
  const std::string groupB = value("kestrane_server_group.b", "id");
  EXPECT_EQ(appliedGroup(web), groupA);
  EXPECT_EQ(value("kestrane_firewall_rule.ping", "icmp_type_name"), "echo-request");

  s.policyGroup = "b";
  applyThenPlanIsEmpty(s, "move the policy to group b");
  EXPECT_EQ(appliedGroup(web), groupB);
  // The default "x" makes a missing field fail the check; only a field that is there and empty
  // passes.
  EXPECT_EQ(sim_->object("server_groups", groupA)->value("_firewall_policy", "x"), "");

  const std::string https = value("kestrane_firewall_rule.https", "id");
  s.httpsPolicy = "spare";
  // Planned by hand first: once the helper has applied the move, its own plan is empty and the
  // replacement can no longer be seen.
  ws_.writeConfig(config(s));
  auto move = ws_.plan();
  EXPECT_NE(move.out.find("kestrane_firewall_rule.https must be replaced"), std::string::npos) << move.all();
  applyThenPlanIsEmpty(s, "move a rule to the spare policy");
  // The replaced rule has a new id, which the earlier snapshot does not hold.
  show();
  const std::string moved = value("kestrane_firewall_rule.https", "id");
  EXPECT_NE(moved, https);
  EXPECT_EQ(shown_["values"]["outputs"]["https_rule"]["value"], moved);
  auto rules = sim_->object("config_maps", value("kestrane_config_map.rules", "id"));
  ASSERT_TRUE(rules.has_value());
  // Both jsonencode and dump() write compact JSON, so the strings compare exactly, as in
  // {"rule":"<id>"}.
  const nlohmann::json expected = {{"rule", moved}};
  EXPECT_EQ(rules->value("data", nlohmann::json::object()).value("https", ""), expected.dump());
  EXPECT_FALSE(sim_->object("firewall_rules", https).has_value());
  EXPECT_EQ(sim_->object("firewall_rules", moved)->value("_firewall_policy", ""),
            value("kestrane_firewall_policy.spare", "id"));

  const std::string ssh = value("kestrane_firewall_rule.ssh", "id");
  s.sshPort = false;
  applyThenPlanIsEmpty(s, "remove the ssh rule's destination port");
  // Looked up by the id read before the change, so the rule must have been updated in place.
  EXPECT_EQ(sim_->object("firewall_rules", ssh)->value("destination_port", "x"), "");

  // Taken off its group behind Terraform's back: the next plan applies it again.
  auto token = sim_->issueToken("cli-dw8vk");
  ASSERT_TRUE(token.has_value());
  httplib::Client c("127.0.0.1", sim_->port());
  auto res =
      c.Post(("/1.0/firewall_policies/" + web + "/remove").c_str(), {{"Authorization", "Bearer " + *token}},
             nlohmann::json{{"server_group", groupB}}.dump(), "application/json");
  ASSERT_TRUE(res);
  ASSERT_LT(res->status, 300) << res->body;
  auto drift = ws_.plan();
  EXPECT_EQ(planOutcome(drift), PlanOutcome::Changes) << drift.all();
  EXPECT_NE(drift.all().find("kestrane_firewall_policy.web will be updated in-place"), std::string::npos)
      << drift.all();
  applyThenPlanIsEmpty(s, "re-apply after the detachment");
  EXPECT_EQ(appliedGroup(web), groupB);

  // Forgets both in the state but leaves them in the cloud, since import refuses an address the
  // state already holds.
  ASSERT_EQ(ws_.run({"state", "rm", "kestrane_firewall_policy.web", "kestrane_firewall_rule.https"}).exitCode,
            0);
  for (const auto& [address, id] :
       {std::pair{"kestrane_firewall_policy.web", web}, std::pair{"kestrane_firewall_rule.https", moved}}) {
    auto imported = ws_.run({"import", "-input=false", address, id});
    ASSERT_EQ(imported.exitCode, 0) << imported.all();
  }
  // An empty plan shows that import filled in what the configuration sets.
  auto plan = ws_.plan();
  EXPECT_EQ(planOutcome(plan), PlanOutcome::NoChanges) << plan.all();

  auto destroyed = ws_.destroy();
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_TRUE(sim_->listIds("firewall_policies").empty());
  EXPECT_TRUE(sim_->listIds("firewall_rules").empty());
  EXPECT_TRUE(sim_->listIds("config_maps").empty());
}

// The shipped example is a valid configuration for this provider.
TEST_F(FirewallE2E, ExampleValidates) {
  std::ifstream in(std::string(KX_SOURCE_DIR) + "/examples/firewall/main.tf");
  ASSERT_TRUE(in) << "examples/firewall/main.tf";
  std::stringstream text;
  text << in.rdbuf();
  // Written as it stands: writeConfig would add a provider requirement.
  ws_.writeFile("main.tf", text.str());
  auto validated = ws_.run({"validate"});
  EXPECT_EQ(validated.exitCode, 0) << validated.all();
}

}  // namespace
}  // namespace e2e
