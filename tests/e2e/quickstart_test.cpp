// The README's first command applies examples/quickstart: the whole stack is made, a second
// plan shows no changes, the outputs name what was made, and destroy removes it all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

std::string quickstartConfig() {
  std::ifstream in(std::filesystem::path(KX_SOURCE_DIR) / "examples/quickstart/main.tf");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class QuickstartE2E : public SimTest {};

TEST_F(QuickstartE2E, AppliesPlansCleanAndDestroysTheStack) {
  const std::string config = quickstartConfig();
  ASSERT_FALSE(config.empty());
  ws_.writeFile("main.tf", config);
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  auto replan = ws_.plan();
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();

  auto shown = ws_.run({"output", "-json"});
  auto outputs = nlohmann::json::parse(shown.out, nullptr, false);
  ASSERT_FALSE(outputs.is_discarded()) << shown.all();
  auto value = [&](const char* name) { return outputs[name].value("value", std::string()); };
  // The newest available official amd64 Ubuntu image of the seed.
  EXPECT_EQ(value("image"), "ubuntu-noble-24.04-amd64-server (img-ub24n)");
  const std::string server = value("server_id"), group = value("server_group_id");
  const std::string balancer = value("load_balancer_id");
  ASSERT_TRUE(server.starts_with("srv-")) << shown.out;

  // What the cloud holds: the server in the group with its data volume, the policy on the group,
  // the balancer in front of the server, the cloud IP on the balancer, the container.
  auto stored = [&](const char* collection, const std::string& id, const char* key) {
    auto o = sim_->object(collection, id);
    return o ? o->value(key, nlohmann::json()) : nlohmann::json("(gone)");
  };
  EXPECT_EQ(stored("server_groups", group, "_servers"), nlohmann::json::array({server}));
  EXPECT_EQ(stored("volumes", value("data_volume_id"), "_server"), server);
  const std::string policy = value("firewall_policy_id");
  EXPECT_EQ(stored("firewall_policies", policy, "_server_group"), group);
  size_t rules = 0;
  for (const auto& id : sim_->listIds("firewall_rules"))
    if (stored("firewall_rules", id, "_firewall_policy") == policy) ++rules;
  EXPECT_EQ(rules, 2u);
  EXPECT_EQ(stored("load_balancers", balancer, "_nodes"), nlohmann::json::array({server}));
  size_t onBalancer = 0;
  for (const auto& id : sim_->listIds("cloud_ips"))
    if (stored("cloud_ips", id, "_target") == balancer &&
        stored("cloud_ips", id, "public_ipv4") == value("cloud_ip_address"))
      ++onBalancer;
  EXPECT_EQ(onBalancer, 1u) << value("cloud_ip_address");
  EXPECT_EQ(countRequests("PUT", "/v1/acc-43ks4/" + value("container_name")), 1u);

  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_EQ(sim_->object("servers", server)->value("status", ""), "deleted");
  auto state = ws_.run({"state", "list"});
  EXPECT_EQ(state.out, "") << state.all();
}

}  // namespace
}  // namespace e2e
