/*
 * Exercises the server resource against a simulated API, from building request bodies to planning
 * and applying through the provider server. Many tests call the create, read, update and remove
 * entries directly on a Data object made from prior and planned state, then compare request
 * bodies, final attributes and the simulator's objects. Tests about planning, validation and
 * write-only attributes go through ServedProvider, because those results come from the framework
 * around the entries. User data runs through much of it: the server receives encoded text, while
 * the state holds a digest or, for the write-only attribute, nothing.
 */
#include "kestrane/compute/server.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "api/server_groups.h"
#include "api/volumes.h"
#include "common/base64.h"
#include "kestrane/digests.h"
#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/provider_server_support.h"
#include "tests/kestrane/resource_state.h"
#include "tests/kestrane/volume_test_support.h"
#include "tests/support/result_matchers.h"
#include "tf/resource_data_impl.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::boolean;
using testing::Data;
using testing::integer;
using testing::State;
using testing::str;
using testing::strSet;
using testing::with;

// Smallest configuration shared by the tests, which vary it with with(). The type is given here as
// a handle; other tests use a "typ-" identifier, and both forms are accepted.
const State kImage = {{"image", str("img-3ikco")}, {"type", str("1gb.ssd")}, {"locked", boolean(false)}};

// What the framework hands an entry for configured user data: the plan holds the digest,
// getters read the configured text until the entry writes the attribute.
void configureUserData(Data& d, const std::string& text) {
  // The order matters: set() stores the digest but also counts as a write by the entry, so that
  // mark is erased afterwards. With the mark left in place, getters would return the digest and
  // the entry would send it in place of the text.
  ASSERT_THAT(d->set("user_data", userDataHashSum(text)), kx::testing::IsOk());
  d->impl().written.erase("user_data");
  d->impl().configured["user_data"] = str(text);
}

class ServerTest : public testing::WaitingSimFixture {
 protected:
  tf::Resource resource = resourceKestraneServer();

  State stateOf(const tf::ResourceData& d) const { return testing::stateOf(resource, d); }

  // Runs the real create entry and returns the resulting state, ready to serve as the prior state
  // of a later step. Requests are cleared at the end so that a test counts just what it triggers
  // itself. User data is passed separately because it has to be set up as both digest and
  // configured text.
  State create(const State& config, const std::string& userData = "") {
    Data d(resource, {}, config, true);
    if (!userData.empty()) configureUserData(d, userData);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << diags[0].summary;
    sim->clearRequests();
    return stateOf(*d);
  }

  std::string groupId() {
    auto g = api::createServerGroup(*client->APIClient, ctx, {});
    EXPECT_TRUE(g.has_value());
    return g ? g->ID : "";
  }
};

TEST_F(ServerTest, CreateBodiesByBootSourceAndUserData) {
  auto vol = api::createVolume(*client->APIClient, ctx, {.Size = 20480, .Image = "img-3ikco"});
  ASSERT_TRUE(vol.has_value());
  // Because the logged body masks user data as "***", it can't show what was sent; storedUserData
  // is compared with the simulator's stored object instead.
  struct Case {
    std::string name;
    State config;
    std::string userData;
    json body;  // as the simulator logs it, user data masked
    std::string storedUserData = "";
  };
  // The boot source decides where the image goes. Alone it is a top-level field; with a disk size
  // it moves into a volumes entry next to the size, 30000 here; an existing volume is named by its
  // ID and no image is sent. The last two cases must store the same value, showing that "hello"
  // gets encoded and its encoded form is not encoded a second time.
  const std::vector<Case> cases = {
      {"image", with(with(kImage, "zone", str("gb1-b")), "name", str("web")), "",
       json{{"image", "img-3ikco"}, {"name", "web"}, {"server_type", "1gb.ssd"}, {"zone", "gb1-b"}}},
      {"image and disk size",
       {{"image", str("img-3ikco")}, {"type", str("typ-wusvn")}, {"disk_size", integer(30000)}},
       "",
       json{{"server_type", "typ-wusvn"},
            {"volumes", json::array({{{"size", 30000}, {"image", "img-3ikco"}}})}}},
      {"boot volume",
       {{"volume", str(vol->ID)}, {"type", str("typ-wusvn")}},
       "",
       json{{"server_type", "typ-wusvn"}, {"volumes", json::array({{{"volume", vol->ID}}})}}},
      {"plain user data is encoded", kImage, "hello",
       json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"user_data", "***"}}, "aGVsbG8="},
      {"Base64 user data is sent unchanged", kImage, "aGVsbG8=",
       json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"user_data", "***"}}, "aGVsbG8="},
  };
  for (const auto& c : cases) {
    sim->clearRequests();
    Data d(resource, {}, c.config, true);
    if (!c.userData.empty()) configureUserData(d, c.userData);
    auto diags = resource.create(ctx, *d, meta);
    // The body is compared before the diagnostics, so a wrong request is reported as such even
    // when it also made the create fail.
    auto posts = bodies("POST", "/1.0/servers");
    ASSERT_EQ(posts.size(), 1u) << c.name;
    EXPECT_EQ(posts[0], c.body) << c.name;
    ASSERT_FALSE(diags.hasError()) << c.name << ": " << diags[0].summary;
    EXPECT_EQ(d->getString("status"), "active") << c.name;
    // The "?" default tells an absent field from an empty one: cases without user data expect an
    // empty string and would fail if the key were not there.
    EXPECT_EQ(sim->object("servers", d->id())->value("user_data", "?"), c.storedUserData) << c.name;
    // The state keeps the digest the plan holds, so a second plan is empty.
    EXPECT_EQ(d->getString("user_data"), c.userData.empty() ? "" : userDataHashSum(c.userData)) << c.name;
    // Unlocking is the last call even for the two cases that leave "locked" out of their
    // configuration.
    EXPECT_EQ(calls().back(), "PUT /1.0/servers/" + d->id() + "/unlock_resource") << c.name;
  }
}

TEST_F(ServerTest, UserDataLimitCountsEncodedBytes) {
  // The text goes in through user_data_base64, so it counts as already encoded and its length is
  // compared with the limit directly. The limit is inclusive: 16384 bytes are sent, 16385 are
  // refused.
  for (std::size_t size : {16384u, 16385u}) {
    sim->clearRequests();
    Data d(resource, {}, with(kImage, "user_data_base64", str(std::string(size, 'A'))), true);
    auto diags = resource.create(ctx, *d, meta);
    if (size == 16384u) {
      ASSERT_EQ(bodies("POST", "/1.0/servers").size(), 1u);
    } else {
      ASSERT_EQ(diags.size(), 1u);
      EXPECT_EQ(
          diags[0].summary,
          "The supplied user_data contains 16385 bytes after encoding, this exeeds the limit of 16384 bytes");
      // The refusal has to come before any request, or a server could be left behind by a create
      // that reported an error.
      EXPECT_TRUE(sim->requests().empty());
    }
  }
}

TEST_F(ServerTest, ReadKeepsDigestsHandlesAndConnectionInfo) {
  struct Case {
    std::string userData, type, zone;
  };
  // One case names type and zone by handle for the type and zone, the other by identifier. The
  // read must keep whichever form was configured, since replacing one with the other would show up
  // as a change in the next plan.
  for (const Case& c :
       std::vector<Case>{{"aGVsbG8=", "1gb.ssd", "gb1-a"}, {"#cloud-config\n", "typ-zx45f", "zon-remk1"}}) {
    State state = create(with(with(kImage, "type", str(c.type)), "zone", str(c.zone)), c.userData);
    EXPECT_EQ(state["zone"].asString(), c.zone);
    Data d(resource, state, state, false);
    auto diags = resource.read(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError());
    EXPECT_EQ(d->getString("user_data"), userDataHashSum(c.userData));
    EXPECT_EQ(d->getString("type"), c.type);
    EXPECT_EQ(d->getString("zone"), c.zone);
    EXPECT_TRUE(d->getString("volume").starts_with("vol-"));
    // No disk size was configured, so this value comes from the boot volume that the create
    // produced.
    EXPECT_EQ(d->getInt("disk_size"), 25600);
    EXPECT_EQ(d->connInfo(),
              (std::map<std::string, std::string>{
                  {"type", "ssh"}, {"host", "ipv6." + d->getString("fqdn")}, {"user", "ubuntu"}}));
  }
}

// An import reads only the digest of the user data; the configuration generated from that state
// names the digest, which must plan as the user data the server has, not as new user data.
TEST_F(ServerTest, ImportedUserDataPlansCleanWhenConfiguredAsItsDigest) {
  const std::string text = "#cloud-config\n";
  const std::string id = create(kImage, text)["id"].asString();
  // Empty prior and planned states with just an ID set imitate an import: whatever the read fills
  // in must come from the API.
  Data imported(resource, {}, {}, false);
  imported->setId(id);
  ASSERT_FALSE(resource.read(ctx, *imported, meta).hasError());
  State prior = stateOf(*imported);
  const std::string digest = userDataHashSum(text);
  ASSERT_EQ(prior["user_data"].asString(), digest);

  testing::ServedProvider provider(meta);
  struct Case {
    std::string name, configured, planned;
  };
  // A configured value equal to the prior digest is taken as unchanged user data. A digest of
  // something else gets no such treatment: it counts as ordinary text, so the plan holds the
  // digest of that digest.
  const std::string other = userDataHashSum("other");
  for (const Case& c : std::vector<Case>{{"the generated digest", digest, digest},
                                         {"the text itself", text, digest},
                                         {"other text", "other", other},
                                         {"another digest", other, userDataHashSum(other)}}) {
    // Image and type are copied from the imported state so that user_data is the one attribute
    // that can differ.
    State config = {{"image", prior["image"]}, {"type", prior["type"]}, {"user_data", str(c.configured)}};
    tf::PlanResult r = provider.plan("kestrane_server", prior, config);
    ASSERT_FALSE(r.diagnostics.hasError()) << c.name << ": " << r.diagnostics[0].summary;
    EXPECT_EQ(r.plannedState.attr("user_data")->asString(), c.planned) << c.name;
  }
}

// Through the framework as Terraform drives it: the configured text reaches the server, the
// state holds neither it nor its digest, and only a new version sends it again.
TEST_F(ServerTest, WriteOnlyUserDataIsSentButNeverStored) {
  testing::ServedProvider provider(meta);
  tf::ProviderServer& server = provider.server();
  // Runs one plan and apply round and returns the planned and the new state. The configuration is
  // passed to the apply as well as to the plan because the planned state holds null for the
  // write-only text, leaving the configuration as its source. The private data from the plan is
  // handed on unchanged.
  auto apply = [&](const tf::Value& prior, const std::string& text, int64_t version) {
    const tf::Value config = provider.object(
        "kestrane_server",
        with(with(kImage, "user_data_wo", str(text)), "user_data_wo_version", integer(version)));
    tf::PlanResult p = server.planResourceChange("kestrane_server", prior, config, config, "");
    EXPECT_FALSE(p.diagnostics.hasError()) << p.diagnostics[0].summary;
    tf::ApplyResult a =
        server.applyResourceChange("kestrane_server", prior, p.plannedState, config, p.plannedPrivate);
    EXPECT_FALSE(a.diagnostics.hasError()) << a.diagnostics[0].summary;
    return std::pair{p.plannedState, a.newState};
  };
  auto stored = [&](const tf::Value& state) {
    return sim->object("servers", state.attr("id")->asString())->value("user_data", "?");
  };
  // A null object as prior state is how Terraform expresses that the resource does not exist yet,
  // so the first round is a create.
  const tf::Value none = tf::Value::null(provider.object("kestrane_server", {}).type());
  auto [plannedCreate, created] = apply(none, "#cloud-config one", 1);
  EXPECT_TRUE(plannedCreate.attr("user_data_wo")->isNull());
  EXPECT_EQ(stored(created), kx::base64Encode("#cloud-config one"));
  for (const char* key : {"user_data", "user_data_wo", "user_data_base64"})
    EXPECT_TRUE(created.attr(key)->isNull()) << key;

  // A refresh sees the user data on the server, yet must not bring its digest into the state, or
  // the next plan would differ from a configuration that sets no user_data.
  tf::ReadResult refreshed = server.readResource("kestrane_server", created, "");
  for (const char* key : {"user_data", "user_data_wo", "user_data_base64"})
    EXPECT_TRUE(refreshed.newState.attr(key)->isNull()) << key;
  // The text differs but the version stays at 1, so the plan equals the prior state and the server
  // keeps the first text.
  auto [unchanged, same] = apply(created, "#cloud-config other", 1);
  EXPECT_EQ(unchanged, created);
  EXPECT_EQ(stored(same), kx::base64Encode("#cloud-config one"));
  // Raising the version from 1 to 2 is what makes the plan differ, and the apply then sends the
  // text configured at that moment.
  auto [rotatedPlan, rotated] = apply(created, "#cloud-config two", 2);
  EXPECT_EQ(*rotatedPlan.attr("user_data_wo_version"), integer(2));
  EXPECT_EQ(stored(rotated), kx::base64Encode("#cloud-config two"));
  EXPECT_TRUE(rotated.attr("user_data")->isNull());

  // Declares a client that supports write-only attributes, so the checks below are about how the
  // attributes combine, not about client support.
  const tf::ClientCapabilities cli{.writeOnlyAttributesAllowed = true};
  // Collects the summaries of all diagnostics whatever their severity, so an unexpected warning
  // would also break the exact comparisons below.
  auto errors = [&](State config) {
    std::vector<std::string> out;
    for (const auto& d :
         server.validateResourceConfig("kestrane_server", provider.object("kestrane_server", config), cli))
      out.push_back(d.summary);
    return out;
  };
  EXPECT_EQ(errors(with(kImage, "user_data_wo", str("x"))),
            std::vector<std::string>{
                "\"user_data_wo\": all of `user_data_wo,user_data_wo_version` must be specified"});
  EXPECT_EQ(errors(with(with(kImage, "user_data_wo", str("x")), "user_data_wo_version", integer(0))),
            std::vector<std::string>{"expected user_data_wo_version to be at least (1), got 0"});
  const auto both =
      errors(with(with(with(kImage, "user_data_wo", str("x")), "user_data_wo_version", integer(1)),
                  "user_data", str("y")));
  EXPECT_EQ(both, std::vector<std::string>{"\"user_data_wo\": conflicts with user_data"});
}

TEST_F(ServerTest, ReadWithoutBootVolumeWarnsAndGoneServersAreDropped) {
  State state = create(kImage);
  const std::string id = state["id"].asString();
  const std::string boot = state["volume"].asString();
  // Taking the boot mark off the stored volume leaves the server with a volume but no boot volume.
  // The read then warns, keeps the volume ID from the prior state, and lists the same volume under
  // data_volumes because it is no longer marked as boot.
  auto vol = *sim->object("volumes", boot);
  vol["boot"] = false;
  ASSERT_TRUE(sim->putObject("volumes", vol).has_value());
  Data d(resource, state, state, false);
  auto diags = resource.read(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].severity, tf::Diagnostic::Severity::Warning);
  EXPECT_EQ(diags[0].summary, "No boot volume detected in volume list");
  EXPECT_EQ(d->getString("volume"), boot);
  EXPECT_EQ(d->get("data_volumes"), strSet({boot}));

  // A failed server is treated as gone: the read clears the ID, which drops the resource from the
  // state. The volume is still unmarked at this point, yet no warning may appear, as there is
  // nothing left to describe.
  auto server = *sim->object("servers", id);
  server["status"] = "failed";
  ASSERT_TRUE(sim->putObject("servers", server).has_value());
  Data failed(resource, state, state, false);
  EXPECT_TRUE(resource.read(ctx, *failed, meta).empty());
  EXPECT_EQ(failed->id(), "");
}

TEST_F(ServerTest, UpdateBodies) {
  const std::string group = groupId();
  State state = create(with(with(kImage, "server_groups", strSet({group})), "name", str("a")), "hello");
  const std::string id = state["id"].asString();
  struct Case {
    std::string name;
    State planned;
    json body;
  };
  // Each case changes one attribute of the same prior state, and the body must contain that
  // attribute alone. Clearing has to be explicit: an emptied set is sent as an empty array and
  // removed user data as an empty string, because leaving the field out would tell the API
  // nothing.
  const std::vector<Case> cases = {
      {"groups emptied are sent", with(state, "server_groups", strSet({})),
       json{{"server_groups", json::array()}}},
      {"user data removed is cleared", with(state, "user_data", tf::Value::null(tf::Type::string())),
       json{{"user_data", ""}}},
      {"rename", with(state, "name", str("b")), json{{"name", "b"}}},
  };
  for (const auto& c : cases) {
    sim->clearRequests();
    Data d(resource, state, c.planned, false);
    auto diags = resource.update(ctx, *d, meta);
    ASSERT_FALSE(diags.hasError()) << c.name << ": " << diags[0].summary;
    EXPECT_EQ(bodies("PUT", "/1.0/servers/" + id), std::vector{c.body}) << c.name;
  }
}

TEST_F(ServerTest, UpdateResizesTypeAndBootDiskAndRefusesShrink) {
  State state =
      create({{"image", str("img-3ikco")}, {"type", str("typ-wusvn")}, {"disk_size", integer(30000)}});
  const std::string id = state["id"].asString();
  const std::string boot = state["volume"].asString();

  // Disk and type change together, and each has its own resize request: the boot volume goes from
  // 30000 to 40000 and the server gets the new type. Neither belongs in the general PUT, which
  // therefore must not be sent.
  Data grow(resource, state, with(with(state, "disk_size", integer(40000)), "type", str("2gb.nbs")), false);
  auto diags = resource.update(ctx, *grow, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(bodies("POST", "/1.0/volumes/" + boot + "/resize"),
            (std::vector{json{{"from", 30000}, {"to", 40000}}}));
  EXPECT_EQ(bodies("POST", "/1.0/servers/" + id + "/resize"), (std::vector{json{{"new_type", "2gb.nbs"}}}));
  EXPECT_TRUE(bodies("PUT", "/1.0/servers/" + id).empty());
  EXPECT_EQ(grow->getInt("disk_size"), 40000);
  EXPECT_EQ(grow->getString("type"), "2gb.nbs");

  // Without this the resize requests of the growing step would be counted again below.
  sim->clearRequests();
  State big = stateOf(*grow);
  // The prior state is the grown one, so 100 is compared with 40000 and refused. The type changes
  // back in the same update to show that the refused disk does not stop the rest.
  Data shrink(resource, big, with(with(big, "disk_size", integer(100)), "type", str("typ-wusvn")), false);
  diags = resource.update(ctx, *shrink, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "expected new disk size (100) to be bigger than old disk size (40000)");
  EXPECT_TRUE(bodies("POST", "/1.0/volumes/" + boot + "/resize").empty());
  // The type resize still runs.
  EXPECT_EQ(bodies("POST", "/1.0/servers/" + id + "/resize").size(), 1u);
}

// What only the apply used to find out, the plan says: a smaller boot disk is refused, and
// user data about to be sent that reads as Base64 (and so is sent as it is) is pointed out.
TEST_F(ServerTest, PlanRefusesAShrinkAndWarnsOfUserDataTakenAsBase64) {
  const std::string encoded = "I2Nsb3VkLWNvbmZpZwo=";
  State prior = create(with(with(kImage, "type", str("typ-wusvn")), "disk_size", integer(30000)), encoded);
  testing::ServedProvider provider(meta);
  // The changes are laid over a base configuration that matches the prior state, and both lists
  // are compared exactly, so an empty list means that no such diagnostic may appear.
  struct Case {
    std::string name;
    State changes;
    std::vector<std::string> errors, warnings;
  };
  const std::string shrink = "expected new disk size (20000) to be bigger than old disk size (30000)";
  const std::string base64 = "user_data will be taken as Base64";
  for (const Case& c : std::vector<Case>{
           {"unchanged Base64 user data", {}, {}, {}},
           {"grown disk", {{"disk_size", integer(40000)}}, {}, {}},
           {"shrunk disk", {{"disk_size", integer(20000)}}, {shrink}, {}},
           // A new server is given the user data again.
           {"shrunk disk of a replacement",
            {{"disk_size", integer(20000)}, {"image", str("img-ub24n")}},
            {},
            {base64}},
           {"new text that reads as Base64", {{"user_data", str("abcd")}}, {}, {base64}},
           {"new plain text", {{"user_data", str("#cloud-config\n")}}, {}, {}},
           {"write-only text that reads as Base64",
            {{"user_data", tf::Value::null(tf::Type::string())},
             {"user_data_wo", str("abcd")},
             {"user_data_wo_version", integer(1)}},
            {},
            {base64}},
           {"the same in user_data_base64",
            {{"user_data", tf::Value::null(tf::Type::string())}, {"user_data_base64", str("abcd")}},
            {},
            {}},
       }) {
    State config = {{"image", prior["image"]},
                    {"type", prior["type"]},
                    {"disk_size", prior["disk_size"]},
                    {"user_data", str(encoded)}};
    // A null user_data in the changes overrides the base value and acts as an unset attribute,
    // which lets the write-only and Base64 variants be configured without conflicting with it.
    for (const auto& [key, value] : c.changes) config[key] = value;
    tf::PlanResult r = provider.plan("kestrane_server", prior, config);
    std::vector<std::string> errors, warnings;
    // Each diagnostic must also point at the attribute to correct: errors at disk_size, warnings
    // at whichever attribute supplied the text. The user_data_base64 case expects no warning,
    // since that attribute already declares its content to be encoded.
    for (const auto& diag : r.diagnostics) {
      (diag.severity == tf::Diagnostic::Severity::Error ? errors : warnings).push_back(diag.summary);
      const char* key = diag.severity == tf::Diagnostic::Severity::Error ? "disk_size"
                        : c.changes.contains("user_data_wo")             ? "user_data_wo"
                                                                         : "user_data";
      EXPECT_EQ(diag.path, tf::AttributePath{tf::PathStep::attribute(key)}) << c.name;
    }
    EXPECT_EQ(errors, c.errors) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

TEST_F(ServerTest, LockedCreateEndsLockedAndLockedDeleteFails) {
  State state = create(with(kImage, "locked", boolean(true)));
  const std::string id = state["id"].asString();
  EXPECT_TRUE(state["locked"].asBool());
  EXPECT_TRUE(sim->object("servers", id)->value("locked", false));

  // A refused delete must leave the ID in place; clearing it would make Terraform forget a server
  // that still exists.
  Data locked(resource, state, state, false);
  auto diags = resource.remove(ctx, *locked, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(locked->id(), id);

  // Changing "locked" from true to false has to end in an unlock request, and that is what lets
  // the delete below succeed.
  Data unlock(resource, state, with(state, "locked", boolean(false)), false);
  ASSERT_FALSE(resource.update(ctx, *unlock, meta).hasError());
  EXPECT_EQ(calls().back(), "PUT /1.0/servers/" + id + "/unlock_resource");
  State unlocked = stateOf(*unlock);
  Data d(resource, unlocked, unlocked, false);
  EXPECT_FALSE(resource.remove(ctx, *d, meta).hasError());
  EXPECT_EQ(d->id(), "");
  // The simulator keeps a deleted server as an object with this status, so the check looks for the
  // status and not for an absent object.
  EXPECT_EQ(status("servers", id), "deleted");
}

TEST_F(ServerTest, FailedBuildEndsTheWaitAndKeepsTheIdentifier) {
  // The pattern covers any server ID because the real one isn't known until the create has run.
  // The first poll then reports a failed build, which must end the wait with an error instead of
  // polling on for "active".
  sim->addFault({.method = "GET",
                 .pathPattern = "/1.0/servers/srv-.*",
                 .status = 200,
                 .body = R"({"id":"srv-fail1","status":"failed"})"});
  Data d(resource, {}, kImage, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_NE(diags[0].summary.find("failed"), std::string::npos) << diags[0].summary;
  // The ID has to survive the error so that the failed server stays in the state and can be
  // destroyed later.
  EXPECT_TRUE(d->id().starts_with("srv-"));
}

}  // namespace
}  // namespace kestrane
