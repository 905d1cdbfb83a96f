#include "kestrane/network/firewall_rule.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kestrane/provider_server_support.h"
#include "tests/kestrane/sim_fixture.h"
#include "tf/resource_operations.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::Data;
using testing::str;
using Values = std::map<std::string, tf::Value>;

class FirewallRuleTest : public testing::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    for (const char* id : {"fwp-aaaaa", "fwp-bbbbb"}) {
      ASSERT_TRUE(sim->putObject("firewall_policies", json{{"id", id},
                                                           {"name", id},
                                                           {"resource_type", "firewall_policy"},
                                                           {"_account", "acc-43ks4"},
                                                           {"_server_group", ""}}));
    }
  }

  // A rule created from `values` under fwp-aaaaa; its state as the create wrote it.
  Values createRule(Values values) {
    values["firewall_policy"] = str("fwp-aaaaa");
    Data d(resource, {}, values, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << diags[0].summary << ": " << diags[0].detail;
    values["id"] = str(d->id());
    sim->clearRequests();
    return values;
  }

  std::vector<json> bodies(std::string_view method, std::string_view prefix) const {
    std::vector<json> out;
    for (const auto& r : requestsTo(method, prefix)) out.push_back(json::parse(r.body));
    return out;
  }

  tf::Resource resource = resourceKestraneFirewallRule();
};

// A rule cannot move: a new policy plans a replacement, so the new identifier is unknown
// to whatever refers to the rule until the apply has made it.
TEST_F(FirewallRuleTest, NewPolicyPlansAReplacement) {
  testing::ServedProvider provider(meta);
  const Values prior = createRule({{"protocol", str("tcp")}, {"destination_port", str("22")}});
  Values config = prior;
  config.erase("id");
  config["firewall_policy"] = str("fwp-bbbbb");
  tf::PlanResult r = provider.plan("kestrane_firewall_rule", prior, config);
  ASSERT_FALSE(r.diagnostics.hasError()) << r.diagnostics[0].summary;
  EXPECT_EQ(r.requiresReplace,
            (std::vector<tf::AttributePath>{{tf::PathStep::attribute("firewall_policy")}}));
  EXPECT_FALSE(r.plannedState.attr("id")->isKnown());

  config["firewall_policy"] = prior.at("firewall_policy");
  config["description"] = str("ssh");
  EXPECT_TRUE(provider.plan("kestrane_firewall_rule", prior, config).requiresReplace.empty());
}

// Every configured match field is sent again; a removed one is sent empty so the cloud
// clears it; one never set is not sent; the policy is not sent unless it changed.
TEST_F(FirewallRuleTest, UpdateBodies) {
  struct Case {
    const char* name;
    Values prior, next;
    json body;
  };
  const Values base{{"protocol", str("tcp")},
                    {"source", str("10.0.0.0/8")},
                    {"destination_port", str("443")},
                    {"description", str("web")}};
  // `base` with `key` set to `value`, or removed when there is none.
  auto edited = [&](const std::string& key, std::optional<std::string> value) {
    Values v = base;
    if (value)
      v[key] = str(*value);
    else
      v.erase(key);
    return v;
  };
  const std::vector<Case> cases = {
      {"source_port only",
       base,
       edited("source_port", "1024-2048"),
       {{"protocol", "tcp"},
        {"source", "10.0.0.0/8"},
        {"source_port", "1024-2048"},
        {"destination_port", "443"},
        {"description", "web"}}},
      {"destination_port removed",
       base,
       edited("destination_port", std::nullopt),
       {{"protocol", "tcp"}, {"source", "10.0.0.0/8"}, {"destination_port", ""}, {"description", "web"}}},
      {"description removed",
       base,
       edited("description", std::nullopt),
       {{"protocol", "tcp"}, {"source", "10.0.0.0/8"}, {"destination_port", "443"}, {"description", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Values prior = createRule(c.prior);
    Values next = c.next;
    next["id"] = prior["id"];
    next["firewall_policy"] = prior["firewall_policy"];
    Data d(resource, prior, next, false);
    ASSERT_TRUE(resource.update(ctx, *d, meta).empty());
    auto puts = bodies("PUT", "/1.0/firewall_rules/" + prior["id"].asString());
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0], c.body);
    // What the cloud now holds is read back as configured.
    for (const char* key : {"protocol", "source", "source_port", "destination_port", "description"}) {
      auto it = next.find(key);
      EXPECT_EQ(d->getString(key), it == next.end() ? "" : it->second.asString()) << key;
    }
  }
}

TEST_F(FirewallRuleTest, RuleAnsweredWithoutItsPolicyShowsNone) {
  Values rule = createRule({{"protocol", str("icmp")}});
  const std::string id = rule["id"].asString();
  ASSERT_TRUE(
      sim->addFault({.method = "GET",
                     .pathPattern = "/1.0/firewall_rules/" + id,
                     .status = 200,
                     .body = json{{"id", id}, {"protocol", "icmp"}, {"firewall_policy", nullptr}}.dump()}));
  Data d(resource, rule, {{"id", str(id)}}, false);
  ASSERT_TRUE(resource.read(ctx, *d, meta).empty());
  EXPECT_EQ(d->id(), id);
  EXPECT_EQ(d->getString("firewall_policy"), "");
  EXPECT_EQ(d->getString("protocol"), "icmp");
}

TEST_F(FirewallRuleTest, Validation) {
  struct Case {
    Values config;
    size_t errors;
  };
  const std::string longPorts(256, '1');
  const std::vector<Case> cases = {
      {{{"protocol", str("47")}, {"icmp_type_name", str("8")}}, 0},
      {{{"protocol", str("udp")}, {"icmp_type_name", str("echo-request")}}, 0},
      {{{"source", str("any")}, {"source_port", str("80,443,3000-3999")}}, 0},
      {{{"destination", str("srv-abcde")}, {"destination_port", str(std::string(255, '1'))}}, 0},
      // Each alternative's message is reported when none passes.
      {{{"protocol", str("256")}}, 2},
      {{{"protocol", str("TCP")}}, 2},
      {{{"icmp_type_name", str("Echo")}}, 2},
      {{{"source_port", str(longPorts)}}, 1},
      {{{"destination_port", str("80, 443")}}, 1},
      {{{"source", str("ANY")}}, 6},
      {{{"source", str("any")}, {"destination", str("10.0.0.1")}}, 2},
      {{{"firewall_policy", str("fwp-abc")}}, 1},
  };
  const tf::ResourceShape shape = tf::makeResourceShape(resource, false);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Values config = c.config;
    config.try_emplace("firewall_policy", str("fwp-aaaaa"));
    auto diags = tf::validateConfig(shape, tf::Value::objectOf(shape.type, config));
    std::string all;
    for (const auto& diag : diags) all += diag.summary + "\n";
    EXPECT_EQ(diags.size(), c.errors) << "case " << i << "\n" << all;
  }
}

}  // namespace
}  // namespace kestrane
