/*
 * Drives the server group resource's create, read, update and remove entries against a simulated
 * API and checks both the requests sent and the resulting state. Helpers set up groups, servers
 * and memberships through the API client directly, so a test's own subject is the resource entry
 * alone. Most of the tests concern deletion, which reads the group, asks for its members to be
 * removed, polls until the group is empty and then deletes it. Injected faults replace simulator
 * answers to produce stale reads, ignored removals and API errors. Waiting goes through a fake
 * clock whose recorded sleeps the tests inspect.
 */
#include "kestrane/compute/server_group.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/sim_fixture.h"
#include "tests/support/fake_clock.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::Data;
using testing::str;

class ServerGroupTest : public testing::SimFixture {
 protected:
  // The base SetUp has to run first because it provides the client copied here. The copy gets the
  // fake clock, and both client and meta are pointed at it, so the helpers and the resource
  // entries work with the same client.
  void SetUp() override {
    SimFixture::SetUp();
    auto composite = std::make_shared<CompositeClient>(*client);
    composite->Clock = &clock;
    client = composite;
    meta = composite;
  }

  // Uses EXPECT and an empty string on failure because ASSERT macros return without a value and so
  // can't be used in a function that returns one. A failed creation is therefore reported here,
  // but the calling test goes on with an empty ID.
  std::string newGroup() {
    auto g = api::createServerGroup(*client->APIClient, ctx, {.Name = "web"});
    EXPECT_TRUE(g.has_value());
    return g ? g->ID : "";
  }
  std::string newServer() {
    auto s = api::createServer(*client->APIClient, ctx, {.Image = "img-3ikco", .ServerType = "typ-zx45f"});
    EXPECT_TRUE(s.has_value());
    return s ? s->ID : "";
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void join(const std::string& group, std::vector<std::string> servers) {
    api::ServerGroupMemberList list;
    for (auto& s : servers) list.Servers.push_back({.Server = s});
    ASSERT_TRUE(api::addServersToServerGroup(*client->APIClient, ctx, group, list).has_value());
  }
  // "METHOD path" of every request since the last clearRequests().
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (auto& r : sim->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Prior and planned state both hold just the ID, so the entry has to learn the group's members
  // from the API. The Data object ends with this call; tests see the diagnostics and the
  // simulator's state.
  tf::Diagnostics destroy(const std::string& id) {
    Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
    return resource.remove(ctx, *d, meta);
  }

  tf::Resource resource = resourceKestraneServerGroup();
  kx::testing::FakeClock clock;
};

TEST_F(ServerGroupTest, CreateWritesTheGroupAndUpdatesSendOnlyChangedLabels) {
  Data created(resource, {}, {{"name", str("web")}, {"description", str("front")}}, true);
  auto diags = resource.create(ctx, *created, meta);
  // The streamed diags[0] is evaluated only when the assertion fails, which means there is a
  // diagnostic to index.
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  const std::string id = created->id();
  ASSERT_TRUE(id.starts_with("grp-")) << id;
  auto posts = requestsTo("POST", "/1.0/server_groups");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body), (json{{"name", "web"}, {"description", "front"}}));
  EXPECT_EQ(created->getString("fqdn"), id + ".gb1.kestrane.cloud");
  EXPECT_EQ(created->getString("firewall_policy"), "");
  EXPECT_FALSE(created->getBool("default"));

  struct Case {
    std::map<std::string, tf::Value> planned;
    json body;
  };
  // Both cases start from this same prior state although the group on the simulator is not reset
  // between them. The expected bodies follow from prior against planned: front to back sends just
  // the description, while a name absent from the plan is sent as an empty string so that the API
  // clears it.
  const std::map<std::string, tf::Value> prior = {
      {"id", str(id)}, {"name", str("web")}, {"description", str("front")}};
  for (const auto& c : std::vector<Case>{
           {{{"id", str(id)}, {"name", str("web")}, {"description", str("back")}},
            json{{"description", "back"}}},
           {{{"id", str(id)}, {"description", str("front")}}, json{{"name", ""}}},
       }) {
    sim->clearRequests();
    Data d(resource, prior, c.planned, false);
    auto updated = resource.update(ctx, *d, meta);
    ASSERT_FALSE(updated.hasError()) << updated[0].summary;
    auto puts = requestsTo("PUT", "/1.0/server_groups/" + id);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(json::parse(puts[0].body), c.body);
    // After the second case the state must show the cleared name, not the prior "web".
    EXPECT_EQ(d->getString("name"), c.planned.contains("name") ? "web" : "");
  }
}

TEST_F(ServerGroupTest, ReadShowsTheAppliedFirewallPolicy) {
  const std::string id = newGroup();
  ASSERT_TRUE(sim->seed(R"({"firewall_policies":[{"id":"fwp-abcde","_account":"acc-43ks4","name":"p"}]})"));
  // This is a copy of the stored object, so the policy takes effect only once putObject writes it
  // back.
  auto stored = *sim->object("server_groups", id);
  stored["_firewall_policy"] = "fwp-abcde";
  ASSERT_TRUE(sim->putObject("server_groups", stored));
  Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  ASSERT_FALSE(resource.read(ctx, *d, meta).hasError());
  EXPECT_EQ(d->getString("firewall_policy"), "fwp-abcde");
}

TEST_F(ServerGroupTest, DeletingAnEmptyGroupDestroysAtOnce) {
  const std::string id = newGroup();
  sim->clearRequests();
  EXPECT_TRUE(destroy(id).empty());
  // With no members in the first read, the removal request and the polling are both skipped, hence
  // no sleeps either.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"GET /1.0/server_groups/" + id, "DELETE /1.0/server_groups/" + id}));
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(ServerGroupTest, DeleteRemovesAllMembersInOneRequestAndPollsUntilEmpty) {
  const std::string id = newGroup(), a = newServer(), b = newServer();
  join(id, {a, b});
  // The group keeps showing both members for the first read and two polls.
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1.0/server_groups/" + id,
                             .count = 3,
                             .status = 200,
                             .body = json{{"id", id}, {"servers", {{{"id", a}}, {{"id", b}}}}}.dump()}));
  // Clearing here drops the setup's own requests, so the exact list compared below starts with the
  // delete's first read.
  sim->clearRequests();
  testing::LogCapture log;

  auto diags = destroy(id);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  const std::string group = "/1.0/server_groups/" + id;
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"GET " + group, "POST " + group + "/remove_servers", "GET " + group,
                                      "GET " + group, "GET " + group, "DELETE " + group}));
  auto removal = requestsTo("POST", group + "/remove_servers");
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(json::parse(removal[0].body), (json{{"servers", {{{"server", a}}, {{"server", b}}}}}));
  // In the fmt pattern doubled braces stand for literal ones, so the logged list reads {[{a} {b}]}
  // with the two server IDs in place of a and b.
  EXPECT_TRUE(
      log.has(fmt::format("[INFO] Removing servers {{[{{{}}} {{{}}}]}} from server group {}", a, b, id)));
  // Three polls follow the removal: two see the faked members and are each followed by a pause,
  // the third sees the real, empty group. That gives two sleeps for four GETs in total.
  ASSERT_EQ(clock.sleeps.size(), 2u);
  for (auto pause : clock.sleeps) EXPECT_GE(pause, std::chrono::milliseconds(500));
  EXPECT_FALSE(sim->object("server_groups", id).has_value());
}

// The group still listed a server that was being deleted: its removal is done, the rest
// leave, and the group is destroyed.
TEST_F(ServerGroupTest, DeleteForgivesAMemberThatIsGone) {
  const std::string id = newGroup(), a = newServer(), b = newServer();
  join(id, {a, b});
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1.0/server_groups/" + id,
                             .status = 200,
                             .body = json{{"id", id}, {"servers", {{{"id", a}}, {{"id", b}}}}}.dump()}));
  // Destroying the server after the fault is set makes the delete's first read stale: it still
  // names both servers while only b exists.
  ASSERT_TRUE(api::destroyServer(*client->APIClient, ctx, a).has_value());
  sim->clearRequests();

  auto diags = destroy(id);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  std::vector<json> removals;
  for (const auto& r : requestsTo("POST", "/1.0/server_groups/" + id + "/remove_servers"))
    removals.push_back(json::parse(r.body));
  // The first request names both servers as read; the second repeats the removal with b alone,
  // since a no longer has to leave.
  EXPECT_EQ(removals, (std::vector<json>{json{{"servers", {{{"server", a}}, {{"server", b}}}}},
                                         json{{"servers", {{{"server", b}}}}}}));
  EXPECT_FALSE(sim->object("server_groups", id).has_value());
}

TEST_F(ServerGroupTest, ServersThatNeverLeaveFailTheDeleteAndKeepTheGroup) {
  const std::string id = newGroup(), a = newServer(), b = newServer();
  join(id, {a, b});
  // The removal is acknowledged but never happens.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1.0/server_groups/" + id + "/remove_servers",
                             .status = 202,
                             .body = json{{"id", id}}.dump()}));
  sim->clearRequests();

  auto diags = destroy(id);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, fmt::format("Error: servers [{} {}] still in server group {}", a, b, id));
  EXPECT_TRUE(requestsTo("DELETE", "/1.0/server_groups").empty());
  EXPECT_TRUE(sim->object("server_groups", id).has_value());
  // More than two GETs means the initial read plus at least two polls, so the delete did not give
  // up after a single look. The fake clock keeps the wait from taking real time.
  EXPECT_GT(requestsTo("GET", "/1.0/server_groups/" + id).size(), 2u);
  for (auto pause : clock.sleeps) EXPECT_GE(pause, std::chrono::milliseconds(500));
}

TEST_F(ServerGroupTest, DeleteFailuresNameTheirStep) {
  const std::string id = newGroup(), a = newServer();
  join(id, {a});
  const std::string group = "/1.0/server_groups/" + id;
  const std::string apiError = R"({"error_name":"internal_error","errors":["boom"]})";
  struct Case {
    std::vector<sim::FaultRule> faults;
    std::string summaryStart;
  };
  // The last case lets the first read through and fails the poll after the removal.
  for (const auto& c : std::vector<Case>{
           {{{.method = "GET", .pathPattern = group, .status = 500, .body = apiError}},
            "Error retrieving Server Group details: "},
           {{{.method = "POST", .pathPattern = group + "/remove_servers", .status = 500, .body = apiError}},
            "Error removing servers from server group " + id},
           {{{.method = "GET", .pathPattern = group},
             {.method = "GET", .pathPattern = group, .status = 500, .body = apiError}},
            "Error retrieving Server Group details: "},
       }) {
    // The cases share one group and depend on their order. The first two leave the server a
    // member, but in the last one the removal goes through before the poll fails, so a case added
    // after it would find an empty group and send no removal. Clearing faults keeps an unused rule
    // from reaching the next case.
    sim->clearFaults();
    for (const auto& f : c.faults) ASSERT_TRUE(sim->addFault(f));
    auto diags = destroy(id);
    ASSERT_EQ(diags.size(), 1u) << c.summaryStart;
    EXPECT_TRUE(diags[0].summary.starts_with(c.summaryStart)) << diags[0].summary;
    // Compares two booleans: "boom" must be absent exactly when the case's first fault is on POST.
    // For the GET cases both sides are false, which requires the API's text to be present.
    EXPECT_EQ(diags[0].summary.find("boom") == std::string::npos, c.faults[0].method == "POST")
        << "a refused removal hides the API's error; read failures carry it: " << diags[0].summary;
    EXPECT_TRUE(sim->object("server_groups", id).has_value());
  }
}

}  // namespace
}  // namespace kestrane
