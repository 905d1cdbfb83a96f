// Writes the cloud carried out whose answer was lost on the way back: a gateway's 502 or 504,
// a dropped connection, or a stall. A create is never sent twice: exactly one object exists
// afterwards and the apply fails naming it with the command that adopts it (or, after a
// stall, takes the late answer and tracks it), so no run ends well with an object the state
// does not know. An action is
// checked by reading its object and succeeds when it took effect.
//
// One simulator serves every run; each run faults every request of its kind at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

struct LostAnswer {
  std::string name;
  sim::FaultRule rule;  // method and path filled per run
};

// A slow answer, within the limit on silence of any one request: a resource's time-outs
// bound only its waits, so the answer is awaited.
constexpr auto kStall = std::chrono::seconds(5);

std::vector<LostAnswer> lostAnswers() {
  const std::string gateway = R"(<html><body>bad gateway</body></html>)";
  return {
      {"502", {.status = 502, .body = gateway, .afterServing = true}},
      {"504", {.status = 504, .body = gateway, .afterServing = true}},
      {"drop", {.dropConnection = true, .afterServing = true}},
      {"stall", {.delay = kStall, .afterServing = true}},
  };
}

// Each creatable type: its collection, and the configuration of one object named `name`.
struct Creatable {
  std::string type, collection;
  std::string body;  // inside the resource block
};

std::vector<Creatable> creatables(const std::string& name, const std::string& policy) {
  const std::string named = "  name = \"" + name + "\"\n";
  return {
      {"kestrane_server", "servers", named + "  image = \"img-3ikco\"\n  type = \"1gb.ssd\"\n"},
      {"kestrane_volume", "volumes", named + "  size = 20480\n"},
      {"kestrane_server_group", "server_groups", named},
      {"kestrane_cloudip", "cloud_ips", named},
      {"kestrane_load_balancer", "load_balancers",
       named + "  listener {\n    protocol = \"http\"\n    in = 80\n    out = 8080\n  }\n"
               "  healthcheck {\n    type = \"http\"\n    port = 8080\n  }\n"},
      {"kestrane_firewall_policy", "firewall_policies", named},
      {"kestrane_firewall_rule", "firewall_rules",
       "  firewall_policy = \"" + policy + "\"\n  description = \"" + name +
           "\"\n  protocol = \"tcp\"\n  source = \"any\"\n  destination_port = \"22\"\n"},
      {"kestrane_database_server", "database_servers",
       named + "  database_engine = \"postgresql\"\n  database_type = \"dbt-12345\"\n  zone = \"zon-k3j9s\"\n"
               "  allow_access = [\"10.16.0.0/24\"]\n"},
      {"kestrane_api_client", "api_clients", named},
      {"kestrane_config_map", "config_maps", named + "  data = { k = \"{}\" }\n"},
  };
}

std::string collectionsPattern(const std::vector<Creatable>& types) {
  std::string alternatives;
  for (const auto& t : types) alternatives += (alternatives.empty() ? "" : "|") + t.collection;
  return "/1\\.0/(" + alternatives + ")";
}

class AmbiguousWritesE2E : public SimTest {
 protected:
  std::set<std::string> ids(const std::string& collection) const {
    auto all = sim_->listIds(collection);
    return {all.begin(), all.end()};
  }

  size_t requests(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : sim_->requests()) n += r.method == method && r.path == path ? 1 : 0;
    return n;
  }

  std::map<std::string, size_t> actionRequests(const std::string& suffix) const {
    std::map<std::string, size_t> out;
    for (const auto& r : sim_->requests())
      if (r.method == "POST" && r.path.ends_with(suffix)) ++out[r.path];
    return out;
  }
};

TEST_F(AmbiguousWritesE2E, ACreateWhoseAnswerIsLostIsSentOnceAndItsObjectNamedForImport) {
  // The rules' policy exists before the faulted runs.
  Workspace base;
  pointAt(base);
  base.writeConfig("resource \"kestrane_firewall_policy\" \"base\" {\n  name = \"base\"\n}\n");
  ASSERT_EQ(base.apply().exitCode, 0);
  const std::string policy = *ids("firewall_policies").begin();

  for (auto& lost : lostAnswers()) {
    SCOPED_TRACE(lost.name);
    const std::string name = "lost-" + lost.name;
    const bool stall = lost.name == "stall";
    auto types = creatables(name, policy);
    std::string config;
    for (const auto& t : types) config += "resource \"" + t.type + "\" \"x\" {\n" + t.body + "}\n";
    std::map<std::string, std::set<std::string>> before;
    for (const auto& t : types) before[t.collection] = ids(t.collection);

    Workspace ws;
    pointAt(ws);
    ws.writeConfig(config);
    sim_->clearRequests();
    lost.rule.method = "POST";
    lost.rule.pathPattern = collectionsPattern(types);
    lost.rule.count = 100;
    ASSERT_TRUE(sim_->addFault(lost.rule));
    auto run = ws.apply();
    sim_->clearFaults();
    // A stalled request is logged once answered, which stopping waits for; the stall runs last.
    if (stall) sim_->stop();

    EXPECT_EQ(run.exitCode == 0, stall) << run.all();
    for (const auto& t : types) {
      SCOPED_TRACE(t.type);
      EXPECT_EQ(requests("POST", "/1.0/" + t.collection), 1u);
      std::vector<std::string> made;
      // Of the name asked for: a server's create makes its boot volume too.
      const std::string key = t.type == "kestrane_firewall_rule" ? "description" : "name";
      for (const auto& id : ids(t.collection))
        if (!before[t.collection].contains(id) && sim_->object(t.collection, id)->value(key, "") == name)
          made.push_back(id);
      ASSERT_EQ(made.size(), 1u);
      if (stall) {
        EXPECT_EQ(resourceValues(showJSON(ws), t.type + ".x").value("id", ""), made[0]);
      } else {
        EXPECT_NE(run.all().find("terraform import " + t.type + ".<NAME> " + made[0]), std::string::npos)
            << run.all();
      }
    }
    if (stall) continue;
    EXPECT_NE(run.all().find("may have been created"), std::string::npos) << run.all();
    // Nothing is tracked: the user adopts or removes what the message lists.
    auto show = showJSON(ws);
    EXPECT_FALSE(show.contains("values")) << show.dump();
  }
}

// Each action's answer is lost once per kind; the read of the object settles it. The stall
// strikes one membership's addition.
TEST_F(AmbiguousWritesE2E, AnActionWhoseAnswerIsLostIsCheckedByReadingItsObject) {
  std::string config =
      "resource \"kestrane_server\" \"s\" {\n  name = \"s\"\n  image = \"img-3ikco\"\n  type = "
      "\"1gb.ssd\"\n}\n";
  const std::vector<std::string> kinds = {"502", "504", "drop"};
  for (const auto& k : kinds) {
    config += "resource \"kestrane_server_group\" \"g" + k + "\" {\n  name = \"g" + k + "\"\n}\n";
    config += "resource \"kestrane_cloudip\" \"ip" + k + "\" {\n  name = \"ip" + k +
              "\"\n  target = kestrane_server_group.g" + k + ".id\n}\n";
    config += "resource \"kestrane_firewall_policy\" \"fw" + k + "\" {\n  name = \"fw" + k +
              "\"\n  server_group = kestrane_server_group.g" + k + ".id\n}\n";
    config += "resource \"kestrane_server_group_membership\" \"m" + k +
              "\" {\n  group = kestrane_server_group.g" + k + ".id\n  servers = [kestrane_server.s.id]\n}\n";
  }
  config +=
      "resource \"kestrane_server_group_membership\" \"mstall\" {\n  group = \"grp-web01\"\n"
      "  servers = [kestrane_server.s.id]\n}\n";
  ws_.writeConfig(config);

  const std::map<std::string, std::string> actions = {
      {"map", "/1\\.0/cloud_ips/[^/]+/map"},
      {"apply_to", "/1\\.0/firewall_policies/[^/]+/apply_to"},
      {"add_servers", "/1\\.0/server_groups/(?!grp-web01)[^/]+/add_servers"},
  };
  for (auto lost : lostAnswers()) {
    if (lost.name == "stall") {
      lost.rule.method = "POST";
      lost.rule.pathPattern = "/1\\.0/server_groups/grp-web01/add_servers";
      ASSERT_TRUE(sim_->addFault(lost.rule));
      continue;
    }
    for (const auto& [action, path] : actions) {
      sim::FaultRule rule = lost.rule;
      rule.method = "POST";
      rule.pathPattern = path;
      ASSERT_TRUE(sim_->addFault(rule));
    }
  }
  sim_->clearRequests();
  auto run = ws_.apply();
  EXPECT_EQ(run.exitCode, 0) << run.all();
  sim_->clearFaults();
  auto replan = ws_.plan();
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();

  // The stalled request is logged once answered, which stopping waits for. Every action
  // went out once, and every fault struck.
  sim_->stop();
  for (const auto& [suffix, expected] : std::map<std::string, size_t>{
           {"/map", kinds.size()}, {"/apply_to", kinds.size()}, {"/add_servers", kinds.size() + 1}}) {
    const auto sent = actionRequests(suffix);
    EXPECT_EQ(sent.size(), expected) << suffix << " " << ::testing::PrintToString(sent);
    for (const auto& [path, n] : sent) EXPECT_EQ(n, 1u) << path;
  }
}

}  // namespace
}  // namespace e2e
