/*
 * Runs the firewall policy resource against the simulated API and compares the exact requests,
 * bodies included, with the state written afterwards. The server group is attached and detached by
 * `apply_to` and `remove` requests of their own, and the create or update body carries the other
 * attributes. `createPolicy` prepares a policy and clears the request list, `update` runs a change
 * from one group to another, and `sent` and `appliedGroup` show what went out and what the
 * simulator holds. Several tests inject faults to fix which errors are reported and which steps
 * still run.
 */
#include "kestrane/network/firewall_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::Data;
using testing::str;

// One request as the tests compare them: method, path and the body as JSON (null if none).
struct Sent {
  std::string method, path;
  json body;
  // Compares method, path and body, so a test's expected list also fixes the content of each
  // request.
  bool operator==(const Sent&) const = default;
  // Lets GoogleTest print a readable request when two lists differ.
  friend std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.method << " " << s.path << " " << s.body.dump();
  }
};

class FirewallPolicyTest : public testing::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    // Two groups are put straight into the simulator, each with no policy. A group ID outside this
    // pair does not exist there, which the failed apply test relies on.
    for (const char* id : {"grp-aaaaa", "grp-bbbbb"}) {
      ASSERT_TRUE(sim->putObject("server_groups", json{{"id", id},
                                                       {"name", id},
                                                       {"resource_type", "server_group"},
                                                       {"_account", "acc-43ks4"},
                                                       {"_servers", json::array()},
                                                       {"_firewall_policy", ""}}));
    }
  }

  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : sim->requests()) {
      // Requests to other endpoints are left out, so the lists hold only policy traffic.
      if (!r.path.starts_with("/1.0/firewall_policies")) continue;
      // Parsing an empty string would throw, so a request without a body becomes a JSON null; the
      // expected GET entries use `nullptr` for it.
      out.push_back({r.method, r.path, r.body.empty() ? json() : json::parse(r.body)});
    }
    return out;
  }

  // A policy named "p" applied to `group` (none when empty), as a fresh create leaves it.
  std::string createPolicy(const std::string& group) {
    std::map<std::string, tf::Value> values{{"name", str("p")}};
    if (!group.empty()) values["server_group"] = str(group);
    Data d(resource, {}, values, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << diags[0].summary << ": " << diags[0].detail;
    sim->clearRequests();
    return d->id();
  }

  // The name is the same on both sides, so the PUT body is empty and the group is the only change.
  // An empty `from` or `to` means no group. `writtenGroup`, if given, receives the group found in
  // the state after the update.
  tf::Diagnostics update(const std::string& id, const std::string& from, const std::string& to,
                         std::string* writtenGroup = nullptr) {
    Data d(resource, {{"id", str(id)}, {"name", str("p")}, {"server_group", str(from)}},
           {{"id", str(id)}, {"name", str("p")}, {"server_group", str(to)}}, false);
    auto diags = resource.update(ctx, *d, meta);
    if (writtenGroup) *writtenGroup = d->getString("server_group");
    return diags;
  }

  // The policy must exist in the simulator, since the optional is dereferenced unchecked; a policy
  // without the key reads as no group.
  std::string appliedGroup(const std::string& id) const {
    return sim->object("firewall_policies", id)->value("_server_group", "");
  }

  tf::Resource resource = resourceKestraneFirewallPolicy();
};

TEST_F(FirewallPolicyTest, CreateAppliesOnlyAConfiguredGroup) {
  Data plain(resource, {}, {{"name", str("p")}}, true);
  ASSERT_TRUE(resource.create(ctx, *plain, meta).empty());
  // Without a configured group the create sends a single request and no `apply_to`.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/1.0/firewall_policies", {{"name", "p"}}}}));
  EXPECT_EQ(plain->getString("server_group"), "");
  sim->clearRequests();

  Data grouped(resource, {}, {{"name", str("q")}, {"server_group", str("grp-aaaaa")}}, true);
  ASSERT_TRUE(resource.create(ctx, *grouped, meta).empty());
  const std::string id = grouped->id();
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"POST", "/1.0/firewall_policies", {{"name", "q"}}},
                {"POST", "/1.0/firewall_policies/" + id + "/apply_to", {{"server_group", "grp-aaaaa"}}},
            }));
  EXPECT_EQ(grouped->getString("server_group"), "grp-aaaaa");
  EXPECT_EQ(appliedGroup(id), "grp-aaaaa");
}

TEST_F(FirewallPolicyTest, FailedApplyAfterCreateKeepsThePolicy) {
  // This group was never seeded, so the create succeeds and the `apply_to` that follows is
  // refused.
  Data d(resource, {}, {{"server_group", str("grp-zzzzz")}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "invalid_parameters");
  // The id is kept despite the error, so Terraform still tracks the policy that now exists.
  EXPECT_THAT(d->id(), ::testing::StartsWith("fwp-"));
  EXPECT_TRUE(sim->object("firewall_policies", d->id()).has_value());
}

TEST_F(FirewallPolicyTest, RegroupRemovesThenAppliesThenUpdates) {
  const std::string id = createPolicy("grp-aaaaa");
  std::string written;
  ASSERT_TRUE(update(id, "grp-aaaaa", "grp-bbbbb", &written).empty());
  const std::string path = "/1.0/firewall_policies/" + id;
  // The removal has to come first: the simulator refuses to apply a policy that is still on a
  // group, as the failed removal test below shows. The PUT follows with an empty body because
  // nothing else changed.
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST", path + "/remove", {{"server_group", "grp-aaaaa"}}},
                        {"POST", path + "/apply_to", {{"server_group", "grp-bbbbb"}}},
                        {"PUT", path, json::object()},
                    }));
  EXPECT_EQ(written, "grp-bbbbb");
  EXPECT_EQ(appliedGroup(id), "grp-bbbbb");
}

TEST_F(FirewallPolicyTest, ClearingTheGroupOnlyRemoves) {
  const std::string id = createPolicy("grp-aaaaa");
  // Starts with a value the update would not write, so the empty string below proves that the
  // state was read back.
  std::string written = "unset";
  ASSERT_TRUE(update(id, "grp-aaaaa", "", &written).empty());
  const std::string path = "/1.0/firewall_policies/" + id;
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST", path + "/remove", {{"server_group", "grp-aaaaa"}}},
                        {"PUT", path, json::object()},
                    }));
  EXPECT_EQ(written, "");
  EXPECT_EQ(appliedGroup(id), "");
}

TEST_F(FirewallPolicyTest, OutOfBandDetachmentIsToleratedAndReadAsNoGroup) {
  testing::LogCapture log;
  const std::string id = createPolicy("grp-aaaaa");
  // Someone removes the policy from its group behind Terraform's back.
  auto policy = *sim->object("firewall_policies", id);
  // The link is stored on both objects, so both ends are cleared to give a consistent detached
  // state.
  policy["_server_group"] = "";
  ASSERT_TRUE(sim->putObject("firewall_policies", policy));
  auto group = *sim->object("server_groups", "grp-aaaaa");
  group["_firewall_policy"] = "";
  ASSERT_TRUE(sim->putObject("server_groups", group));

  Data read(resource, {{"id", str(id)}, {"server_group", str("grp-aaaaa")}}, {{"id", str(id)}}, false);
  ASSERT_TRUE(resource.read(ctx, *read, meta).empty());
  // The read reports what the cloud holds, not the group in the prior state.
  EXPECT_EQ(read->getString("server_group"), "");
  sim->clearRequests();

  // With the stale group still in the prior state, the move goes on.
  ASSERT_TRUE(update(id, "grp-aaaaa", "grp-bbbbb").empty());
  const std::string path = "/1.0/firewall_policies/" + id;
  // The removal is refused because the policy is on no group. The GET then confirms that it is
  // already detached, so the refusal is dropped and the apply goes on.
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST", path + "/remove", {{"server_group", "grp-aaaaa"}}},
                        {"GET", path, nullptr},
                        {"POST", path + "/apply_to", {{"server_group", "grp-bbbbb"}}},
                        {"PUT", path, json::object()},
                    }));
  // These two lines show that the detachment check ran and found the group gone, rather than the
  // removal having succeeded.
  EXPECT_TRUE(log.has("[DEBUG] detachment failed - checking for out of band detachment"));
  EXPECT_TRUE(log.has("[DEBUG] detached out of band"));
  EXPECT_EQ(appliedGroup(id), "grp-bbbbb");
}

// The remap's diagnostics come first, and the update is sent whatever they say.
TEST_F(FirewallPolicyTest, FailedRemovalStillAppliesAndUpdates) {
  const std::string id = createPolicy("grp-aaaaa");
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = ".*/remove",
                             .status = 500,
                             .body = R"({"error_name":"internal_error","errors":["boom"]})"}));
  // The PUT is made to fail as well, so its error in the list proves that it was sent after the
  // two earlier failures.
  ASSERT_TRUE(sim->addFault({.method = "PUT",
                             .pathPattern = "/1.0/firewall_policies/.*",
                             .status = 500,
                             .body = R"({"error_name":"unavailable","errors":["later"]})"}));
  auto diags = update(id, "grp-aaaaa", "grp-bbbbb");
  std::vector<std::string> summaries;
  for (const auto& diag : diags) summaries.push_back(diag.summary);
  // The policy is still on its group, so the removal's own error stands and the apply is refused.
  EXPECT_THAT(summaries, ::testing::ElementsAre("internal_error", "invalid_state", "unavailable"));
  const std::vector<Sent> all = sent();
  // Remove, the GET that checks for detachment, apply, PUT: hence `apply_to` at index 2 and the
  // PUT at index 3.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].path, "/1.0/firewall_policies/" + id + "/apply_to");
  EXPECT_EQ(all[3].method, "PUT");
}

// The removal fails and so does the read meant to explain it. Only the read's error is reported,
// and since the new group is empty no apply follows.
TEST_F(FirewallPolicyTest, FailedReadAfterRefusedRemovalReportsTheReadError) {
  const std::string id = createPolicy("grp-aaaaa");
  ASSERT_TRUE(sim->addFault({.method = "POST", .pathPattern = ".*/remove", .status = 500, .body = "{}"}));
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1.0/firewall_policies/.*",
                             .status = 500,
                             .body = R"({"error_name":"internal_error","errors":["read"]})"}));
  auto diags = update(id, "grp-aaaaa", "");
  ASSERT_EQ(diags.size(), 1u);
  // The read error's own text, not an API diagnostic split into summary and detail.
  EXPECT_EQ(diags[0].summary, "internal_error: read");
  EXPECT_EQ(diags[0].detail, "");
}

// The group is the same before and after, so there is neither a removal nor an apply, and the PUT
// carries only the changed name.
TEST_F(FirewallPolicyTest, RenameSendsNoAttachment) {
  const std::string id = createPolicy("grp-aaaaa");
  Data d(resource, {{"id", str(id)}, {"name", str("p")}, {"server_group", str("grp-aaaaa")}},
         {{"id", str(id)}, {"name", str("renamed")}, {"server_group", str("grp-aaaaa")}}, false);
  ASSERT_TRUE(resource.update(ctx, *d, meta).empty());
  EXPECT_EQ(sent(), (std::vector<Sent>{{"PUT", "/1.0/firewall_policies/" + id, {{"name", "renamed"}}}}));
  EXPECT_EQ(d->getString("name"), "renamed");
  EXPECT_EQ(d->getString("server_group"), "grp-aaaaa");
}

}  // namespace
}  // namespace kestrane
