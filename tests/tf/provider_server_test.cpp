/*
 * Drives a provider server in-process over a fake widget resource and a lookup data source, and
 * checks what its plans, applies, reads, imports and upgrades return. The fixture configures the
 * server, tests plan and then apply, and the server calls the entries set up in widgetProvider,
 * which write to a ResourceData and note what they saw in a FakeCloud shared with the test. Tests
 * steer those entries through the struct's flags or through special values such as the id w-stuck
 * and the name refused. The importer test builds a provider of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework_fixture.h"
#include "tests/support/result_matchers.h"
#include "tf/attribute_writer.h"
#include "tf/resource_data.h"

namespace tf {
namespace {

using namespace tf::testing;

// A null pointer from testMetaValue gives "unconfigured", so an entry run without a string from
// configure shows up as the id w-unconfigured instead of crashing the test.
std::string metaText(const Meta& meta) {
  const auto* text = testMetaValue<std::string>(meta);
  return text ? *text : "unconfigured";
}

// A fake cloud behind the widget: entries write what a real resource would.
struct FakeCloud {
  // The flags are atomic because the stop test runs a delete on a second thread while the test
  // thread polls deleting. The two plain fields are written by create and update, which the tests
  // call on their own thread.
  std::atomic<bool> failCreate{false};
  std::atomic<bool> gone{false};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> deleting{false};
  std::chrono::nanoseconds createTimeout{0};
  std::string userDataSeen;
};

// The widget's entries capture cloud by reference, so it must outlive the server made from this
// definition.
ProviderDefinition widgetProvider(FakeCloud& cloud) {
  Resource r = widgetResource();
  r.create = [&cloud](const kx::Context& ctx, ResourceData& d, const Meta& meta) {
    Diagnostics diags;
    cloud.createTimeout = d.timeout("create");
    cloud.userDataSeen = d.getString("user_data");
    EXPECT_TRUE(d.isNewResource());
    // No deadline of the entry's own time-out: the waits inside keep to theirs.
    EXPECT_FALSE(ctx.deadline().has_value());
    d.setId("w-" + metaText(meta));
    AttributeWriter w(d);
    w.set("status", "active");
    w.set("name", "");  // planned null: stays null
    w.set("zone", "z1");
    // Moves from the writer to take its diagnostics, so any further set must go before this line.
    diags.append(std::move(w).diagnostics());
    // Fails only after the id and attributes are written, which leaves the partial object that
    // FailedCreateKeepsThePartialObject looks for.
    if (cloud.failCreate) diags.addError("create failed");
    return diags;
  };
  r.read = [&cloud](const kx::Context&, ResourceData& d, const Meta&) {
    // Clearing the id is how the entry says that the object no longer exists; the server then
    // answers with a null state.
    if (cloud.gone) d.setId("");
    return Diagnostics{};
  };
  // These expectations bind every update applied in the tests: name must differ from the prior
  // state, zone and user_data must not. A test that updates something else without renaming the
  // widget fails here.
  r.update = [&cloud](const kx::Context&, ResourceData& d, const Meta&) {
    Diagnostics diags;
    EXPECT_TRUE(d.hasChange("name"));
    EXPECT_FALSE(d.hasChange("zone"));
    EXPECT_FALSE(d.hasChange("user_data"));  // digests compared, not the configured text
    cloud.userDataSeen = d.getString("user_data");
    // Written before the refusal below, so a failed update has one attribute the entry wrote and
    // others it did not.
    EXPECT_THAT(d.set("status", "updated"), kx::testing::IsOk());
    if (d.getString("name") == "refused") diags.addError("update failed");
    return diags;
  };
  r.remove = [&cloud](const kx::Context& ctx, ResourceData& d, const Meta&) {
    Diagnostics diags;
    if (d.id() == "w-slow") {
      // Set before the wait, so the test can tell that the delete has begun before it calls stop.
      cloud.deleting = true;
      // Ends early only when the provider is stopped.
      if (!ctx.sleepFor(std::chrono::seconds(10))) cloud.sawCancel = true;
    }
    if (d.id() == "w-stuck") diags.addError("delete failed");
    return diags;
  };
  Resource lookup;
  // No id is declared here, yet the state read back has one, filled from setId.
  lookup.schema["name"] = {.type = ValueType::String, .required = true};
  lookup.schema["size"] = {.type = ValueType::Int, .computed = true};
  lookup.read = [](const kx::Context&, ResourceData& d, const Meta&) {
    d.setId("found-" + d.getString("name"));
    EXPECT_THAT(d.set("size", int64_t{7}), kx::testing::IsOk());
    return Diagnostics{};
  };
  ProviderDefinition def;
  // Applies when the provider configuration leaves suffix out, which is how the fixture's empty
  // configuration ends in ids such as w-dflt.
  def.schema["suffix"] = {.type = ValueType::String, .optional = true, .defaultFunc = [] {
                            return std::optional<Value>(Value::string("dflt"));
                          }};
  def.resources["widget"] = std::move(r);
  def.dataSources["lookup"] = std::move(lookup);
  // The returned meta is what later entry calls receive, and metaText reads the suffix back out of
  // it.
  def.configure = [](const kx::Context&, ResourceData& d) {
    return std::pair<Meta, Diagnostics>{testMeta(d.getString("suffix")), {}};
  };
  return def;
}

class ServerTest : public ::testing::Test {
 protected:
  // The empty object leaves suffix unset, so each test of this fixture starts from a server
  // configured with the default.
  ServerTest() : server(newProviderServer(widgetProvider(cloud))) {
    Type pt = impliedType(server->schemas().provider.block);
    EXPECT_FALSE(server->configure("1.11.4", Value::objectOf(pt, {})).hasError());
  }
  // Setting image alone meets the rule that exactly one of image and volume is given. Tests add
  // further attributes with withAttr.
  Value config() const {
    return widget({{"image", str("img-1")}, {"listener", listeners({listener(80, 8080)})}});
  }
  // A null prior state makes this a create. The planned state and planned private data go to the
  // apply unchanged, as the plan must be what is applied. Returns the planned state first, then
  // the result of the apply.
  std::pair<Value, ApplyResult> create(const Value& cfg) {
    PlanResult p = server->planResourceChange("widget", Value::null(widgetType()), cfg, cfg, "");
    return {p.plannedState, server->applyResourceChange("widget", Value::null(widgetType()), p.plannedState,
                                                        cfg, p.plannedPrivate)};
  }
  // Must stay declared before server: members are built in this order and destroyed in reverse, so
  // the entries' reference to cloud holds for the server's whole life.
  FakeCloud cloud;
  std::unique_ptr<ProviderServer> server;
};

TEST_F(ServerTest, CreateLeavesNoUnknownsAndIsConsistentWithThePlan) {
  auto [planned, r] = create(config());
  ASSERT_FALSE(r.diagnostics.hasError());
  EXPECT_TRUE(r.legacyTypeSystem);
  const Value& s = r.newState;
  EXPECT_TRUE(s.isWhollyKnown());
  EXPECT_EQ(s.type(), widgetType());
  EXPECT_EQ(at(s, "id"), str("w-dflt"));  // meta from configure with the default function's value
  EXPECT_EQ(at(s, "status"), str("active"));
  EXPECT_EQ(at(s, "zone"), str("z1"));
  EXPECT_TRUE(at(s, "name").isNull());
  EXPECT_TRUE(at(s, "volume").isNull());  // unknown in the plan, never written
  // Neither configured nor written by the entry, like the listener's 50000 below, yet both must be
  // in the new state.
  EXPECT_EQ(at(s, "locked"), Value::boolean(false));
  EXPECT_EQ(at(s, "listener"), listeners({listener(80, 8080, 50000)}));
  EXPECT_EQ(cloud.createTimeout, std::chrono::minutes(5));
  // Planned again against the new state: nothing to do.
  PlanResult again = server->planResourceChange("widget", s, config(), config(), r.privateData);
  EXPECT_EQ(again.plannedState, s) << again.plannedState.debugString();
}

TEST_F(ServerTest, EntriesReadConfiguredTextsWhileTheStateKeepsDigests) {
  Value cfg = config().withAttr("user_data", str("hello"));
  auto [planned, created] = create(cfg);
  EXPECT_EQ(cloud.userDataSeen, "hello");
  EXPECT_EQ(at(created.newState, "user_data"), str("digest:hello"));
  Value renamed = cfg.withAttr("name", str("renamed"));
  PlanResult p = server->planResourceChange("widget", created.newState, renamed, renamed, "");
  ApplyResult u = server->applyResourceChange("widget", created.newState, p.plannedState, renamed, "");
  // The update entry overwrites this field, so the check covers its own read and not a value left
  // from the create.
  EXPECT_EQ(cloud.userDataSeen, "hello");
  EXPECT_EQ(at(u.newState, "user_data"), str("digest:hello"));
}

TEST_F(ServerTest, FailedUpdateKeepsPriorValuesOfWhatTheEntryDidNotWrite) {
  auto [planned, created] = create(config());
  // The name makes the entry fail after it has written status. Locked changes in the plan but is
  // never written, so it must fall back to the prior false, as name does to its prior null, while
  // status keeps "updated".
  Value refused = config().withAttr("name", str("refused")).withAttr("locked", Value::boolean(true));
  PlanResult p = server->planResourceChange("widget", created.newState, refused, refused, "");
  ApplyResult u = server->applyResourceChange("widget", created.newState, p.plannedState, refused, "");
  EXPECT_TRUE(u.diagnostics.hasError());
  EXPECT_EQ(at(u.newState, "status"), str("updated"));
  EXPECT_EQ(at(u.newState, "name"), at(created.newState, "name"));
  EXPECT_EQ(at(u.newState, "locked"), Value::boolean(false));
  // So the next plan proposes the change again.
  EXPECT_NE(server->planResourceChange("widget", u.newState, refused, refused, "").plannedState, u.newState);
}

TEST_F(ServerTest, ConfiguredTimeoutReachesTheEntry) {
  // 1h30m is 60 + 30 = 90 minutes, in place of the five minutes the entry gets when nothing is
  // configured.
  create(config().withAttr("timeouts", timeouts({{"create", str("1h30m")}})));
  EXPECT_EQ(cloud.createTimeout, std::chrono::minutes(90));
}

TEST_F(ServerTest, FailedCreateKeepsThePartialObject) {
  cloud.failCreate = true;
  auto [planned, r] = create(config());
  EXPECT_TRUE(r.diagnostics.hasError());
  // The id set before the error must survive, or nothing would be left to find the created object
  // by.
  EXPECT_EQ(at(r.newState, "id"), str("w-dflt"));
  EXPECT_TRUE(r.newState.isWhollyKnown());
}

TEST_F(ServerTest, UpdateReadAndDelete) {
  auto [planned, created] = create(config());
  Value changed = config().withAttr("name", str("renamed"));
  PlanResult p =
      server->planResourceChange("widget", created.newState, changed, changed, created.privateData);
  ApplyResult u =
      server->applyResourceChange("widget", created.newState, p.plannedState, changed, p.plannedPrivate);
  ASSERT_FALSE(u.diagnostics.hasError());
  EXPECT_EQ(at(u.newState, "status"), str("updated"));
  EXPECT_EQ(at(u.newState, "name"), str("renamed"));

  ReadResult read = server->readResource("widget", u.newState, "opaque");
  EXPECT_EQ(read.newState, u.newState);
  EXPECT_EQ(read.privateData, "opaque");
  cloud.gone = true;
  // The entry now clears the id, so the state becomes null, while the private data still passes
  // through untouched.
  read = server->readResource("widget", u.newState, "opaque");
  EXPECT_TRUE(read.newState.isNull());
  EXPECT_EQ(read.privateData, "opaque");

  // A null planned state asks for a delete. On success the new state is null too, but still
  // carries the widget type.
  ApplyResult del = server->applyResourceChange("widget", u.newState, Value::null(widgetType()),
                                                Value::null(widgetType()), "");
  EXPECT_FALSE(del.diagnostics.hasError());
  EXPECT_TRUE(del.newState.isNull());
  EXPECT_EQ(del.newState.type(), widgetType());
  // The remove entry fails for this id, and the whole prior object must stay in the state, since
  // the thing it describes was not deleted.
  Value stuck = u.newState.withAttr("id", str("w-stuck"));
  del =
      server->applyResourceChange("widget", stuck, Value::null(widgetType()), Value::null(widgetType()), "");
  EXPECT_TRUE(del.diagnostics.hasError());
  EXPECT_EQ(del.newState, stuck);
}

TEST_F(ServerTest, ImportPassesTheIdentifierThrough) {
  ImportResult r = server->importResourceState("widget", "w-9");
  ASSERT_EQ(r.imported.size(), 1u);
  const Value& s = r.imported[0].state;
  EXPECT_EQ(r.imported[0].typeName, "widget");
  EXPECT_EQ(at(s, "id"), str("w-9"));
  EXPECT_TRUE(at(s, "name").isNull());
  EXPECT_TRUE(at(s, "timeouts").isNull());
  // Blocks nobody set come back as an empty set, whereas unset attributes and timeouts are null.
  EXPECT_EQ(at(s, "listener"), listeners({}));
  EXPECT_NE(r.imported[0].privateData.find("import_before_read"), std::string::npos);
}

TEST_F(ServerTest, UpgradeFitsStoredJSONToTheCurrentSchema) {
  // The stored object differs from the schema in several ways: removed_attr and the listener's old
  // are dropped, the string "12" becomes the number 12, a null healthcheck becomes an empty list,
  // and the absent status reads as null.
  UpgradeResult r = server->upgradeResourceState(
      "widget", 0, R"({"id":"w-1","name":"n","removed_attr":1,"disk_size":"12","healthcheck":null,
                       "listener":[{"in":1,"out":2,"old":true}]})");
  ASSERT_FALSE(r.diagnostics.hasError()) << r.diagnostics[0].summary;
  const Value& s = r.upgradedState;
  EXPECT_EQ(at(s, "id"), str("w-1"));
  EXPECT_EQ(at(s, "disk_size"), num(12));
  EXPECT_TRUE(at(s, "status").isNull());
  EXPECT_EQ(at(s, "healthcheck").length(), 0u);
  EXPECT_FALSE(at(s, "healthcheck").isNull());
  EXPECT_EQ(at(s, "listener"),
            listeners({Value::objectOf(attrType("listener").element(), {{"in", num(1)}, {"out", num(2)}})}));
  // Values that no longer fit their type read as null; an empty object is still a whole one.
  r = server->upgradeResourceState("widget", 0, R"({"disk_size":"","locked":"yes","name":12})");
  ASSERT_FALSE(r.diagnostics.hasError()) << r.diagnostics[0].summary;
  EXPECT_TRUE(at(r.upgradedState, "disk_size").isNull());
  EXPECT_TRUE(at(r.upgradedState, "locked").isNull());
  // A number can still be turned into text, so 12 becomes "12", unlike the values above, which
  // turn null without an error.
  EXPECT_EQ(at(r.upgradedState, "name"), str("12"));
  r = server->upgradeResourceState("widget", 0, "{}");
  EXPECT_EQ(r.upgradedState, widget({}));
  // Version 1 is refused with the same JSON that version 0 accepts, and malformed JSON is an
  // error, not an empty state.
  EXPECT_TRUE(server->upgradeResourceState("widget", 1, "{}").diagnostics.hasError());
  EXPECT_TRUE(server->upgradeResourceState("widget", 0, "{not json").diagnostics.hasError());
}

TEST_F(ServerTest, DataSourceReadsAKnownState) {
  Type t = impliedType(server->schemas().dataSources.at("lookup").block);
  ReadDataResult r = server->readDataSource("lookup", Value::objectOf(t, {{"name", str("x")}}));
  ASSERT_FALSE(r.diagnostics.hasError());
  EXPECT_TRUE(r.state.isWhollyKnown());
  EXPECT_EQ(at(r.state, "id"), str("found-x"));
  EXPECT_EQ(at(r.state, "size"), num(7));
}

TEST_F(ServerTest, ReconfigureReplacesMetaAndStopCancelsOperations) {
  Type pt = impliedType(server->schemas().provider.block);
  // Configures the same server a second time: suffix b replaces dflt, so the next create gives
  // w-b.
  EXPECT_FALSE(server->configure("1.11.4", Value::objectOf(pt, {{"suffix", str("b")}})).hasError());
  auto [planned, r] = create(config());
  EXPECT_EQ(at(r.newState, "id"), str("w-b"));
  Value slow = r.newState.withAttr("id", str("w-slow"));
  // The delete blocks in sleepFor, so it needs its own thread. Waiting for deleting before stop
  // matters: operations run again after a stop, so one that came too early could leave the delete
  // to sleep its full ten seconds. The join keeps slow, captured by reference, alive until the
  // thread is done.
  std::thread op([&] {
    server->applyResourceChange("widget", slow, Value::null(widgetType()), Value::null(widgetType()), "");
  });
  while (!cloud.deleting) std::this_thread::yield();
  server->stop();
  op.join();
  EXPECT_TRUE(cloud.sawCancel);
  // Later operations run again.
  EXPECT_EQ(at(create(config()).second.newState, "id"), str("w-b"));
}

// An importer sees the given identifier and the provider's value; what it writes is the
// imported state, and its error refuses the import.
TEST(ImporterTest, WritesTheAttributesOrRefuses) {
  ProviderDefinition def;
  Resource r = widgetResource();
  r.importer = [](const kx::Context&, ResourceData& d, const Meta& meta) -> kx::Status {
    const std::string given = d.id();
    // Splits at the first slash: in z1/w-9 it is at index 2, so the zone is z1 and the id is w-9
    // plus -m from the meta. Without a slash the position is npos, which must be refused before
    // the substr calls use it.
    const auto slash = given.find('/');
    if (slash == std::string::npos) return kx::fail("no zone in " + given);
    if (auto s = d.set("zone", given.substr(0, slash)); !s) return s;
    d.setId(given.substr(slash + 1) + "-" + metaText(meta));
    return {};
  };
  def.resources["widget"] = std::move(r);
  def.configure = [](const kx::Context&, ResourceData&) {
    return std::pair<Meta, Diagnostics>{testMeta(std::string("m")), {}};
  };
  auto server = newProviderServer(std::move(def));
  ASSERT_FALSE(server->configure("1.11.4", Value::objectOf(impliedType(server->schemas().provider.block), {}))
                   .hasError());

  ImportResult ok = server->importResourceState("widget", "z1/w-9");
  ASSERT_FALSE(ok.diagnostics.hasError());
  ASSERT_EQ(ok.imported.size(), 1u);
  EXPECT_EQ(at(ok.imported[0].state, "id"), str("w-9-m"));
  EXPECT_EQ(at(ok.imported[0].state, "zone"), str("z1"));
  EXPECT_TRUE(ok.imported[0].state.isWhollyKnown());
  EXPECT_EQ(at(ok.imported[0].state, "listener"), listeners({}));

  // A refusal gives no imported object and a single diagnostic, whose summary is the importer's
  // own message.
  ImportResult refused = server->importResourceState("widget", "w-9");
  EXPECT_TRUE(refused.imported.empty());
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].summary, "no zone in w-9");
}

TEST_F(ServerTest, UnknownTypesAreDiagnosed) {
  EXPECT_TRUE(server->validateResourceConfig("nope", Value()).hasError());
  EXPECT_TRUE(server->importResourceState("nope", "x").diagnostics.hasError());
}

}  // namespace
}  // namespace tf
