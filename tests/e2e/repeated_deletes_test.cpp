// Deletes that the cloud carried out converge in one destroy: for every type, a delete whose
// answer is lost is repeated and finds the object gone or being deleted; and an object that
// is gone while the delete waits to see it deleted is deleted. One stack of every type, one
// apply, one destroy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

// Where the fault strikes: the answer to the delete is lost after the cloud carried it out,
// or a poll of the delete's wait finds the object gone.
enum class Strike { LostAnswer, GoneInWait };

struct Row {
  std::string address;
  std::string collectionPath;  // the object's path, less its identifier
  Strike strike;
};

const std::vector<Row> kRows = {
    {R"(kestrane_server.s["lost"])", "/1.0/servers/", Strike::LostAnswer},
    {R"(kestrane_server.s["gone"])", "/1.0/servers/", Strike::GoneInWait},
    {"kestrane_volume.lost", "/1.0/volumes/", Strike::LostAnswer},
    {"kestrane_server_group.lost", "/1.0/server_groups/", Strike::LostAnswer},
    {"kestrane_cloudip.lost", "/1.0/cloud_ips/", Strike::LostAnswer},
    {R"(kestrane_load_balancer.lb["lost"])", "/1.0/load_balancers/", Strike::LostAnswer},
    {R"(kestrane_load_balancer.lb["gone"])", "/1.0/load_balancers/", Strike::GoneInWait},
    {"kestrane_firewall_policy.lost", "/1.0/firewall_policies/", Strike::LostAnswer},
    {"kestrane_firewall_rule.lost", "/1.0/firewall_rules/", Strike::LostAnswer},
    {R"(kestrane_database_server.db["lost"])", "/1.0/database_servers/", Strike::LostAnswer},
    {R"(kestrane_database_server.db["gone"])", "/1.0/database_servers/", Strike::GoneInWait},
    {"kestrane_api_client.lost", "/1.0/api_clients/", Strike::LostAnswer},
    {"kestrane_config_map.lost", "/1.0/config_maps/", Strike::LostAnswer},
    {"kestrane_coffra_container.lost", "/v1/acc-43ks4/", Strike::LostAnswer},
};

const char* kStack = R"(
resource "kestrane_server" "s" {
  for_each = toset(["lost", "gone"])
  image    = "img-3ikco"
  type     = "1gb.ssd"
}
resource "kestrane_volume" "lost" {
  size = 2048
}
resource "kestrane_server_group" "lost" {
  name = "lost"
}
resource "kestrane_cloudip" "lost" {
  name = "lost"
}
resource "kestrane_load_balancer" "lb" {
  for_each = toset(["lost", "gone"])
  listener {
    protocol = "http"
    in       = 80
    out      = 8080
  }
  healthcheck {
    type = "tcp"
    port = 8080
  }
}
resource "kestrane_firewall_policy" "lost" {
  name = "lost"
}
resource "kestrane_firewall_rule" "lost" {
  firewall_policy  = kestrane_firewall_policy.lost.id
  protocol         = "tcp"
  destination_port = "22"
}
resource "kestrane_database_server" "db" {
  for_each        = toset(["lost", "gone"])
  database_engine = "postgresql"
  database_type   = "dbt-12345"
  allow_access    = ["10.0.0.0/24"]
}
resource "kestrane_api_client" "lost" {
  name              = "lost"
  permissions_group = "storage"
}
resource "kestrane_config_map" "lost" {
  name = "lost"
  data = { k = "{}" }
}
resource "kestrane_coffra_container" "lost" {
  name = "lost-box"
}
)";

class RepeatedDeletesE2E : public SimTest {};

TEST_F(RepeatedDeletesE2E, DestroyConvergesAfterALostAnswerOrAnObjectGoneDuringTheWait) {
  ws_.writeConfig(kStack);
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  const auto show = showJSON(ws_);

  std::vector<std::string> paths;
  for (const Row& row : kRows) {
    const auto values = resourceValues(show, row.address);
    ASSERT_FALSE(values.is_null()) << row.address;
    const std::string path = row.collectionPath + values["id"].get<std::string>();
    paths.push_back(path);
    sim::FaultRule rule{.method = row.strike == Strike::LostAnswer ? "DELETE" : "GET", .pathPattern = path};
    if (row.strike == Strike::LostAnswer) {
      rule.dropConnection = true;
      rule.afterServing = true;
    } else {
      rule.status = 404;
      rule.body = R"({"error_name":"not_found","errors":["gone"]})";
    }
    ASSERT_TRUE(sim_->addFault(rule)) << path;
  }

  sim_->clearRequests();
  // No refresh first: the first read of an object is the one its delete makes.
  auto destroyed = ws_.run({"destroy", "-auto-approve", "-no-color", "-refresh=false"});
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_NE(destroyed.all().find("Destroy complete! Resources: 14 destroyed."), std::string::npos)
      << destroyed.all();
  EXPECT_TRUE(resourceValues(showJSON(ws_), kRows.front().address).is_null());

  // Each fault struck: a lost answer's delete went out twice, a gone object's poll once at least.
  const auto requests = sim_->requests();
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const bool lost = kRows[i].strike == Strike::LostAnswer;
    std::size_t n = 0;
    for (const auto& r : requests) n += r.method == (lost ? "DELETE" : "GET") && r.path == paths[i] ? 1 : 0;
    if (lost) {
      EXPECT_EQ(n, 2u) << kRows[i].address;
    } else {
      EXPECT_GE(n, 1u) << kRows[i].address;
    }
  }
}

}  // namespace
}  // namespace e2e
