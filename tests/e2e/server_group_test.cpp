// Server groups and group memberships through the real CLI: one scenario, since every
// server create and delete waits at least ten seconds. A server put into the group
// behind Terraform's back rides along to show what the resources leave alone.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;

struct Settings {
  std::string name = "web", description = "front";
  std::string memberGroup = "web";
  std::string memberServers = "kestrane_server.a.id";
};

// Groups web and spare; servers a and b, and c which names web itself; the membership m.
std::string config(const Settings& s) {
  std::string out = "resource \"kestrane_server_group\" \"web\" {\n  name = \"" + s.name +
                    "\"\n  description = \"" + s.description + "\"\n}\n" +
                    "resource \"kestrane_server_group\" \"spare\" {\n  name = \"spare\"\n}\n";
  for (const char* server : {"a", "b", "c"}) {
    out += std::string("resource \"kestrane_server\" \"") + server + "\" {\n  name = \"" + server +
           "\"\n  image = \"img-3ikco\"\n  type = \"1gb.ssd\"\n";
    if (std::string(server) == "c") out += "  server_groups = [kestrane_server_group.web.id]\n";
    out += "}\n";
  }
  out += "resource \"kestrane_server_group_membership\" \"m\" {\n  group = kestrane_server_group." +
         s.memberGroup + ".id\n  servers = [" + s.memberServers + "]\n}\n";
  return out;
}

class ServerGroupE2E : public SimTest {
 protected:
  // One authenticated request to the simulator's API, as another tool would make it.
  json cloud(const std::string& method, const std::string& path, const json& body = nullptr) const {
    auto token = sim_->issueToken("cli-dw8vk");
    EXPECT_TRUE(token.has_value());
    httplib::Client c("127.0.0.1", sim_->port());
    httplib::Headers headers{{"Authorization", "Bearer " + token.value_or("")}};
    auto res = method == "POST" ? c.Post("/1.0/" + path, headers, body.dump(), "application/json")
                                : c.Get("/1.0/" + path, headers);
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_LT(res->status, 300) << method << " " << path << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  void members(const std::string& group, const std::string& action, const std::string& server) const {
    cloud("POST", "server_groups/" + group + "/" + action, json{{"servers", {{{"server", server}}}}});
  }

  std::set<std::string> membersOf(const std::string& group) const {
    std::set<std::string> out;
    auto stored = sim_->object("server_groups", group);
    if (stored) {
      for (const auto& id : stored->value("_servers", json::array())) out.insert(id.get<std::string>());
    }
    return out;
  }

  json values(const std::string& address) const { return resourceValues(showJSON(ws_), address); }

  void applyThenPlanIsEmpty(const Settings& s, const std::string& step) {
    ws_.writeConfig(config(s));
    auto apply = ws_.apply();
    ASSERT_EQ(apply.exitCode, 0) << step << "\n" << apply.all();
    auto plan = ws_.plan();
    EXPECT_EQ(plan.exitCode, 0) << step << "\n" << plan.all();
  }
};

TEST_F(ServerGroupE2E, GroupAndMembershipLifecycleLeaveOtherMembersAlone) {
  Settings s;
  applyThenPlanIsEmpty(s, "create");
  const std::string web = values("kestrane_server_group.web")["id"];
  const std::string spare = values("kestrane_server_group.spare")["id"];
  const std::string a = values("kestrane_server.a")["id"];
  const std::string b = values("kestrane_server.b")["id"];
  const std::string c = values("kestrane_server.c")["id"];
  ASSERT_EQ(web.rfind("grp-", 0), 0u) << web;
  EXPECT_EQ(membersOf(web), (std::set<std::string>{a, c}));
  const json m = values("kestrane_server_group_membership.m");
  EXPECT_EQ(m["group"], web);
  EXPECT_EQ(m["servers"], json::array({a}));
  EXPECT_EQ(m["id"].get<std::string>().rfind("terraform-", 0), 0u) << m.dump();
  const json g = values("kestrane_server_group.web");
  EXPECT_EQ(g["fqdn"], web + ".gb1.kestrane.cloud");
  EXPECT_EQ(g["firewall_policy"], "");
  EXPECT_EQ(g["default"], false);

  // A server the configuration does not know joins web; nothing plans to touch it.
  const std::string outsider =
      cloud("POST", "servers", json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}})["id"];
  members(web, "add_servers", outsider);
  auto withOutsider = ws_.plan();
  EXPECT_EQ(withOutsider.exitCode, 0) << withOutsider.all();

  s.name = "web-renamed";
  s.description = "front end";
  applyThenPlanIsEmpty(s, "rename and describe");
  auto renamed = sim_->object("server_groups", web);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ((*renamed)["name"], "web-renamed");
  EXPECT_EQ((*renamed)["description"], "front end");
  EXPECT_EQ(values("kestrane_server_group.web")["id"], web);

  s.memberServers = "kestrane_server.b.id";
  applyThenPlanIsEmpty(s, "membership servers");
  EXPECT_EQ(membersOf(web), (std::set<std::string>{b, c, outsider}));

  // A claimed server leaving behind Terraform's back is planned back.
  members(web, "remove_servers", b);
  auto drift = ws_.plan();
  EXPECT_EQ(drift.exitCode, 2) << drift.all();
  EXPECT_NE(drift.out.find("kestrane_server_group_membership.m will be updated in-place"), std::string::npos)
      << drift.out;
  applyThenPlanIsEmpty(s, "drift");
  EXPECT_EQ(membersOf(web), (std::set<std::string>{b, c, outsider}));

  // Another group replaces the membership: b leaves web and joins spare.
  s.memberGroup = "spare";
  ws_.writeConfig(config(s));
  auto replan = ws_.plan();
  EXPECT_NE(replan.out.find("kestrane_server_group_membership.m must be replaced"), std::string::npos)
      << replan.all();
  applyThenPlanIsEmpty(s, "membership group");
  EXPECT_EQ(membersOf(web), (std::set<std::string>{c, outsider}));
  EXPECT_EQ(membersOf(spare), (std::set<std::string>{b}));

  // Import by the group's identifier and by group/server, then an empty plan.
  ASSERT_EQ(
      ws_.run({"state", "rm", "kestrane_server_group.web", "kestrane_server_group_membership.m"}).exitCode,
      0);
  for (const auto& [address, id] :
       {std::pair{std::string("kestrane_server_group.web"), web},
        std::pair{std::string("kestrane_server_group_membership.m"), spare + "/" + b}}) {
    auto imported = ws_.run({"import", "-input=false", address, id});
    ASSERT_EQ(imported.exitCode, 0) << imported.all();
  }
  auto afterImport = ws_.plan();
  EXPECT_EQ(afterImport.exitCode, 0) << afterImport.all();
  EXPECT_EQ(values("kestrane_server_group_membership.m")["servers"], json::array({b}));

  // Replacing a listed server: the old one is gone by the time the membership takes it out.
  auto replaced = ws_.apply({"-replace=kestrane_server.b"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.all();
  auto afterReplace = ws_.plan();
  EXPECT_EQ(afterReplace.exitCode, 0) << afterReplace.all();
  const std::string newB = values("kestrane_server.b")["id"];
  EXPECT_NE(newB, b);
  EXPECT_EQ(membersOf(spare), (std::set<std::string>{newB}));
  EXPECT_EQ(values("kestrane_server_group_membership.m")["servers"], json::array({newB}));

  // Destroying clears web of the outsider, which itself lives on.
  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  const auto groups = sim_->listIds("server_groups");
  EXPECT_EQ(std::ranges::count(groups, web), 0);
  EXPECT_EQ(std::ranges::count(groups, spare), 0);
  EXPECT_EQ(sim_->object("servers", outsider)->value("status", ""), "active");
  EXPECT_TRUE(cloud("GET", "servers/" + outsider)["server_groups"].empty());
}

}  // namespace
}  // namespace e2e
