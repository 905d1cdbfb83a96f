/*
 * Runs the server group membership resource through create, read, update, delete and import
 * against a simulator. The rule under test is that a membership owns just the servers it lists: a
 * member put there by someone else is neither shown in its state nor removed by it. SetUp() makes
 * a group with such an outsider, and created() gives tests a prior state to start from. Results
 * are checked in three places: the resource's state, the group as the simulator stores it, and the
 * logged requests. Both SetUp() and created() clear that log, so it holds only what a test does
 * afterwards.
 */
#include "kestrane/compute/server_group_membership.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "api/client.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::Data;
using testing::str;

// Builds the set value that the "servers" attribute takes, in configuration and in state alike.
tf::Value strSet(std::vector<std::string> items) {
  std::vector<tf::Value> values;
  for (auto& i : items) values.push_back(tf::Value::string(i));
  return tf::Value::set(tf::Type::string(), std::move(values));
}

class MembershipTest : public testing::SimFixture {
 protected:
  void SetUp() override {
    // Has to come first: the calls below use the client and context that the base fixture
    // provides.
    SimFixture::SetUp();
    auto g = api::createServerGroup(*client->APIClient, ctx, {.Name = "web"});
    ASSERT_TRUE(g.has_value());
    group = g->ID;
    // Iterates over the members' addresses so that each new server's identifier is stored in the
    // fixture. Only outsider joins the group; a, b and c start outside it.
    for (auto* s : {&a, &b, &c, &outsider}) {
      auto made =
          api::createServer(*client->APIClient, ctx, {.Image = "img-3ikco", .ServerType = "typ-zx45f"});
      ASSERT_TRUE(made.has_value());
      *s = made->ID;
    }
    // A member that another configuration put there.
    ASSERT_TRUE(
        api::addServersToServerGroup(*client->APIClient, ctx, group, members({outsider})).has_value());
    // Drops the setup's own requests, among them an add_servers that bodies() would otherwise
    // return.
    sim->clearRequests();
  }

  static api::ServerGroupMemberList members(std::vector<std::string> ids) {
    api::ServerGroupMemberList list;
    for (auto& id : ids) list.Servers.push_back({.Server = id});
    return list;
  }
  // Reads the simulator's store directly instead of asking the API, so looking at the members adds
  // no request to the log. A group without a member list counts as empty.
  std::set<std::string> membersOfGroup() const {
    const json stored = sim->object("server_groups", group).value_or(json::object());
    std::set<std::string> out;
    for (const auto& id : stored.value("_servers", json::array())) out.insert(id.get<std::string>());
    return out;
  }
  static std::set<std::string> serversOf(tf::ResourceData& d) {
    auto list = d.getStringList("servers");
    return {list.begin(), list.end()};
  }
  // The servers each request of the action listed, as sets: a set has no order to keep.
  std::vector<std::set<std::string>> bodies(std::string_view action) const {
    // One set per request, in the order sent: the outer vector shows how many calls were made,
    // while the order of servers within a call does not matter.
    std::vector<std::set<std::string>> out;
    for (auto& r : requestsTo("POST", "/1.0/server_groups/" + group + "/" + std::string(action))) {
      const json body = json::parse(r.body);
      std::set<std::string> listed;
      for (const auto& m : body.at("servers")) listed.insert(m.at("server").get<std::string>());
      out.push_back(listed);
    }
    return out;
  }
  static std::set<std::string> memberBody(std::set<std::string> ids) { return ids; }

  // The state a created membership of `servers` holds.
  std::map<std::string, tf::Value> created(std::vector<std::string> servers) {
    // The result serves as prior state, as plan, or as both. A failure is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    Data d(resource, {}, {{"group", str(group)}, {"servers", strSet(servers)}}, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_TRUE(diags.empty()) << diags[0].summary;
    sim->clearRequests();
    return {{"id", str(d->id())}, {"group", str(group)}, {"servers", d->get("servers")}};
  }

  tf::Resource resource = resourceKestraneServerGroupMembership();
  std::string group, a, b, c, outsider;
};

TEST_F(MembershipTest, StateHoldsOnlyClaimedServersThatAreMembers) {
  Data d(resource, {}, {{"group", str(group)}, {"servers", strSet({a, b})}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  EXPECT_EQ(bodies("add_servers"), (std::vector<std::set<std::string>>{memberBody({a, b})}));
  EXPECT_TRUE(d->id().starts_with("terraform-")) << d->id();
  // "terraform-" is 10 characters, which leaves 26 for the generated part.
  EXPECT_EQ(d->id().size(), 36u);
  EXPECT_EQ(serversOf(*d), (std::set<std::string>{a, b}));
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{outsider, a, b}));

  // b leaves behind Terraform's back: it drops out, so the next plan adds it again.
  ASSERT_TRUE(api::removeServersFromServerGroup(*client->APIClient, ctx, group, members({b})).has_value());
  // Prior state and plan both claim a and b, while the group now holds outsider and a. What read
  // keeps is the overlap, {a}: b is no longer a member, and outsider was never claimed.
  Data read(resource, {{"id", str(d->id())}, {"group", str(group)}, {"servers", strSet({a, b})}},
            {{"id", str(d->id())}, {"group", str(group)}, {"servers", strSet({a, b})}}, false);
  ASSERT_TRUE(resource.read(ctx, *read, meta).empty());
  EXPECT_EQ(serversOf(*read), (std::set<std::string>{a}));

  // Delete removes only the listed servers.
  ASSERT_TRUE(resource.remove(ctx, *read, meta).empty());
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{outsider}));
}

TEST_F(MembershipTest, UpdateRemovesThenAddsOnlyTheDifference) {
  // From {a, b} to {b, c}: a is taken out, c is put in, and b must appear in neither request.
  auto prior = created({a, b});
  auto planned = prior;
  planned["servers"] = strSet({b, c});
  Data d(resource, prior, planned, false);
  auto diags = resource.update(ctx, *d, meta);
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  // Compares the whole log, so the order of the two calls is fixed and any extra request would
  // fail the test.
  std::vector<std::string> actions;
  for (auto& r : sim->requests()) actions.push_back(r.method + " " + r.path);
  EXPECT_EQ(actions, (std::vector<std::string>{"POST /1.0/server_groups/" + group + "/remove_servers",
                                               "POST /1.0/server_groups/" + group + "/add_servers"}));
  EXPECT_EQ(bodies("remove_servers"), (std::vector<std::set<std::string>>{memberBody({a})}));
  EXPECT_EQ(bodies("add_servers"), (std::vector<std::set<std::string>>{memberBody({c})}));
  EXPECT_EQ(serversOf(*d), (std::set<std::string>{b, c}));
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{outsider, b, c}));
}

// A server the cloud no longer has (a replaced one) is in no group: taking it out is done,
// and the other listed servers still leave.
TEST_F(MembershipTest, RemovingAServerThatIsGoneIsDone) {
  auto prior = created({a, b, c});
  ASSERT_TRUE(api::destroyServer(*client->APIClient, ctx, a).has_value());
  // The update has to take out a, which no longer exists, and b, which does. outsider is claimed
  // from here on, although it was already a member.
  auto planned = prior;
  planned["servers"] = strSet({c, outsider});
  Data d(resource, prior, planned, false);
  auto diags = resource.update(ctx, *d, meta);
  EXPECT_TRUE(diags.empty()) << diags[0].summary << ": " << diags[0].detail;
  // The first request names a and b and is refused because of a; the second repeats it with b
  // alone. Giving up after the refusal would leave b in the group.
  EXPECT_EQ(bodies("remove_servers"),
            (std::vector<std::set<std::string>>{memberBody({a, b}), memberBody({b})}));
  EXPECT_EQ(serversOf(*d), (std::set<std::string>{c, outsider}));
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{outsider, c}));

  // Delete: c is gone too, outsider is still listed.
  ASSERT_TRUE(api::destroyServer(*client->APIClient, ctx, c).has_value());
  sim->clearRequests();
  // The state lists c and outsider. With c destroyed, removing outsider empties the group, because
  // this membership now claims it.
  Data last(resource, planned, planned, false);
  diags = resource.remove(ctx, *last, meta);
  EXPECT_TRUE(diags.empty()) << diags[0].summary << ": " << diags[0].detail;
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{}));

  // Only a gone server is forgiven: a refusal naming a live one stays an error.
  const std::string refusal = R"({"error_name":"invalid_parameters","errors":["server is busy"]})";
  ASSERT_TRUE(
      sim->addFault({.method = "POST", .pathPattern = ".*/remove_servers", .status = 422, .body = refusal}));
  // b still exists, so the refusal cannot be explained by a missing server. The fault matches only
  // remove_servers and leaves the add in created() alone.
  auto kept = created({b});
  Data busy(resource, kept, kept, false);
  diags = resource.remove(ctx, *busy, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "invalid_parameters");
}

TEST_F(MembershipTest, FailedCallsAreReportedWithoutStoppingTheRest) {
  const std::string apiError = R"({"error_name":"internal_error","errors":["boom"]})";
  ASSERT_TRUE(
      sim->addFault({.method = "POST", .pathPattern = ".*/remove_servers", .status = 500, .body = apiError}));
  auto prior = created({a});
  auto planned = prior;
  planned["servers"] = strSet({c});
  Data d(resource, prior, planned, false);
  // Removing a fails, but c is added all the same: one diagnostic comes back, and the group ends
  // up with a still in it next to c.
  auto diags = resource.update(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "internal_error");
  EXPECT_EQ(bodies("add_servers"), (std::vector<std::set<std::string>>{memberBody({c})}));
  EXPECT_EQ(membersOfGroup(), (std::set<std::string>{outsider, a, c}));

  // A refused add at create still gives the membership its identifier.
  Data refused(resource, {}, {{"group", str(group)}, {"servers", strSet({"srv-nope0"})}}, true);
  auto failed = resource.create(ctx, *refused, meta);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].severity, tf::Diagnostic::Severity::Error);
  EXPECT_TRUE(refused->id().starts_with("terraform-")) << refused->id();
}

TEST_F(MembershipTest, ReadOfAVanishedGroupRemovesOnlyAnExistingMembership) {
  testing::LogCapture log;
  auto state = created({a});
  // Two 404 answers, one for each read below.
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1.0/server_groups/.*",
                             .count = 2,
                             .status = 404,
                             .body = R"({"error_name":"not_found","errors":["Resource not found"]})"}));
  // For a membership already in the state, a missing group is no error: the identifier is emptied,
  // which takes the resource out of the state, and a warning is logged.
  Data gone(resource, state, state, false);
  EXPECT_TRUE(resource.read(ctx, *gone, meta).empty());
  EXPECT_EQ(gone->id(), "");
  EXPECT_TRUE(log.has("[WARN] ServerGroup not found, removing from state: " + group));

  // The same answer, but the data is marked as new. Emptying the identifier would make a fresh
  // create vanish silently, so the 404 is reported instead.
  Data creating(resource, {}, state, true);
  auto diags = resource.read(ctx, *creating, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "not_found");
}

TEST_F(MembershipTest, ImportTakesGroupSlashServers) {
  struct Case {
    std::string given;
    std::set<std::string> servers;  // as imported
    std::set<std::string> afterRead;
  };
  std::set<std::string> ids;
  // In the first case a is named but is not a member of the group, so the read drops it and keeps
  // outsider. In the second nothing follows the slash, which gives one empty name that the read
  // also drops.
  for (const auto& c : std::vector<Case>{
           {group + "/" + outsider + "/" + a, {a, outsider}, {outsider}},
           {group + "/", {""}, {}},
       }) {
    // Import starts from the identifier alone: it is split into group and servers, then replaced
    // by a generated one.
    Data d(resource, {{"id", str(c.given)}}, {{"id", str(c.given)}}, false);
    ASSERT_TRUE(resource.importer(ctx, *d, meta).has_value()) << c.given;
    EXPECT_EQ(d->getString("group"), group);
    EXPECT_EQ(serversOf(*d), c.servers);
    EXPECT_TRUE(d->id().starts_with("terraform-")) << d->id();
    ids.insert(d->id());
    // The framework reads next: the claimed members stay, the empty text drops out.
    ASSERT_TRUE(resource.read(ctx, *d, meta).empty());
    EXPECT_EQ(serversOf(*d), c.afterRead) << c.given;
  }
  // A set keeps duplicates once, so two entries mean that the two imports received different
  // identifiers.
  EXPECT_EQ(ids.size(), 2u) << "identifiers made in one process differ";

  // Without a slash there is no server part at all, unlike "group/" above, so the text is refused
  // and quoted in the message.
  Data bare(resource, {{"id", str("grp-abcde")}}, {{"id", str("grp-abcde")}}, false);
  auto refused = resource.importer(ctx, *bare, meta);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            R"(unexpected format of ID ("grp-abcde"), expected <group-name>/<server-name1>/...)");
}

}  // namespace
}  // namespace kestrane
