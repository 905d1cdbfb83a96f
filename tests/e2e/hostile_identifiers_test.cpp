// Identifiers holding "/", ".." or "%2F", given to `terraform import` or found in a state file,
// never take a request outside their type's collection: each reaches the cloud as one path
// segment of its own collection, or is refused before any request.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "fixture.h"

namespace e2e {
namespace {

struct Type {
  std::string name, collection, prefix;
};

const std::vector<Type>& apiTypes() {
  static const std::vector<Type> types = {
      {"kestrane_server", "servers", "srv-"},
      {"kestrane_volume", "volumes", "vol-"},
      {"kestrane_server_group", "server_groups", "grp-"},
      {"kestrane_cloudip", "cloud_ips", "cip-"},
      {"kestrane_load_balancer", "load_balancers", "lba-"},
      {"kestrane_firewall_policy", "firewall_policies", "fwp-"},
      {"kestrane_firewall_rule", "firewall_rules", "fwr-"},
      {"kestrane_database_server", "database_servers", "dbs-"},
      {"kestrane_api_client", "api_clients", "cli-"},
      {"kestrane_config_map", "config_maps", "cfg-"},
  };
  return types;
}

// For a prefix: ids that match the type's pattern (five characters after it) yet hold "/",
// ".." or an escape, and ids that do not match it.
std::vector<std::string> hostileIds(const std::string& prefix) {
  return {prefix + "a/../", prefix + "%2F..", prefix + "../../api_clients/cli-dw8vk", "..",
          prefix + "a%2F..%2F.."};
}

// Where a request went, escapes kept: one line per request.
std::string describe(const sim::LoggedRequest& r) { return r.method + " " + r.rawPath; }

class HostileIdentifiersE2E : public SimTest {
 protected:
  // Every request reached the token endpoint, the account check, or one segment of a collection
  // named in `allowed` (collection and the prefix its members' identifiers begin with).
  void expectEveryRequestInside(const std::vector<Type>& allowed) const {
    std::string pattern =
        "^(POST /token/|GET /1\\.0/accounts(/acc-43ks4)?|(GET|HEAD|DELETE) /v1/acc-43ks4/[^/]+";
    for (const auto& t : allowed)
      pattern += "|(GET|DELETE|PUT|POST) /1\\.0/" + t.collection + "/" + t.prefix + "[^/]*";
    pattern += ")$";
    const std::regex inside(pattern);
    size_t toCollections = 0;
    for (const auto& r : sim_->requests()) {
      const std::string line = describe(r);
      EXPECT_TRUE(std::regex_match(line, inside)) << "a request left its collection: " << line;
      if (line.find("/1.0/accounts") == std::string::npos && line.find("/token/") == std::string::npos)
        ++toCollections;
    }
    EXPECT_GT(toCollections, 0u) << "no identifier reached the cloud, so the test proves nothing";
  }

  nlohmann::json readState() const {
    std::ifstream in(ws_.dir() + "/terraform.tfstate");
    return nlohmann::json::parse(in);
  }
  void writeState(const nlohmann::json& state) const { ws_.writeFile("terraform.tfstate", state.dump(2)); }
};

TEST_F(HostileIdentifiersE2E, ImportChecksTheIdentifierAndStaysInTheCollection) {
  // import blocks, all in one plan: each import is refused or reads one member of its collection.
  std::string config;
  int n = 0;
  for (const auto& t : apiTypes())
    for (const auto& id : hostileIds(t.prefix))
      config += "import {\n  to = " + t.name + ".h" + std::to_string(n++) +
                "\n  id = " + nlohmann::json(id).dump() + "\n}\n";
  for (const auto& id : {"grp-dflt1/srv-../../x", "grp-a/../../srv-aaaaa", "../grp-dflt1/srv-aaaaa"})
    config += "import {\n  to = kestrane_server_group_membership.h" + std::to_string(n++) +
              "\n  id = " + nlohmann::json(id).dump() + "\n}\n";
  for (const auto& id : {"a/b", "..", ".", "%2F", "box/../../acc-suspd"})
    config += "import {\n  to = kestrane_coffra_container.h" + std::to_string(n++) +
              "\n  id = " + nlohmann::json(id).dump() + "\n}\n";
  ws_.writeConfig(config);
  sim_->clearRequests();
  auto plan = ws_.run({"plan", "-no-color", "-generate-config-out=generated.tf"});
  EXPECT_NE(plan.exitCode, 0) << plan.all();
  const std::string out = plan.all();
  EXPECT_NE(out.find("cannot import \"cfg-../../api_clients/cli-dw8vk\": must be a valid config map ID"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cannot import \"../grp-dflt1/srv-aaaaa\": \"..\" must be a valid server group ID"),
            std::string::npos);
  EXPECT_NE(out.find("cannot import \"grp-dflt1/srv-../../x\": \"srv-..\" must be a valid server ID"),
            std::string::npos);
  EXPECT_NE(out.find("cannot import \"a/b\": container name \"a/b\" holds a \"/\""), std::string::npos);
  EXPECT_NE(out.find("cannot import \"..\": a container name must not be \"..\""), std::string::npos);
  expectEveryRequestInside(apiTypes());
  // What matched a pattern went out as one escaped segment.
  bool escaped = false;
  for (const auto& r : sim_->requests()) escaped |= r.rawPath == "/1.0/config_maps/cfg-a%2F..%2F";
  EXPECT_TRUE(escaped);
}

// A state file whose identifiers were tampered with: destroy without refresh sends each DELETE
// to one member of the type's own collection; the API client they point at survives.
TEST_F(HostileIdentifiersE2E, DestroyWithoutRefreshStaysInTheCollection) {
  ws_.writeConfig(R"(
resource "kestrane_config_map" "a" {
  name = "a"
  data = {}
}
resource "kestrane_config_map" "b" {
  name = "b"
  data = {}
}
resource "kestrane_server_group" "g" {
  name = "g"
}
resource "kestrane_firewall_policy" "p" {
  name = "p"
}
resource "kestrane_coffra_container" "c" {
  name = "c"
}
)");
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  const std::map<std::string, std::string> tampered = {
      {"kestrane_config_map.a", "cfg-aaaaa/../../api_clients/cli-dw8vk"},
      {"kestrane_config_map.b", "cfg-aaaaa%2F..%2F..%2Fapi_clients%2Fcli-dw8vk"},
      {"kestrane_server_group.g", ".."},
      {"kestrane_firewall_policy.p", "fwp-aaaaa/../../server_groups/grp-web01"},
      {"kestrane_coffra_container.c", "../acc-suspd"},
  };
  auto state = readState();
  for (auto& r : state["resources"]) {
    const std::string address = r["type"].get<std::string>() + "." + r["name"].get<std::string>();
    for (auto& i : r["instances"]) i["attributes"]["id"] = tampered.at(address);
  }
  writeState(state);
  sim_->clearRequests();
  auto destroyed = ws_.run({"destroy", "-auto-approve", "-no-color", "-refresh=false"});
  EXPECT_NE(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_NE(destroyed.all().find("the identifier \"..\" names no object"), std::string::npos)
      << destroyed.all();
  expectEveryRequestInside(apiTypes());
  const auto client = sim_->object("api_clients", "cli-dw8vk");
  ASSERT_TRUE(client.has_value());
  EXPECT_TRUE(client->value("revoked_at", nlohmann::json()).is_null()) << "the API client was revoked";
  EXPECT_TRUE(sim_->object("server_groups", "grp-web01").has_value());
  size_t deletes = 0;
  for (const auto& r : sim_->requests()) deletes += r.method == "DELETE";
  EXPECT_EQ(deletes, 3u) << "each identifier the cloud could be sent reached it once";
}

}  // namespace
}  // namespace e2e
