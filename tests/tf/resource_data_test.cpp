/*
 * Tests how ResourceData reads, compares and writes attributes by dotted key, and which keys and
 * values it refuses. The fixture derives a shape from the widget resource, and tests build their
 * data from a prior and a current value of that shape's type. Getters answer from the current
 * value, change checks compare it with the prior one, and set converts loosely typed input to the
 * schema's types. Reads of undeclared keys are remembered by the data object and become
 * diagnostics that fail the operation.
 */
#include "tf/resource_data.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_operations.h"
#include "tf/resource_shape.h"

namespace tf {
namespace {

using namespace tf::testing;

class ResourceDataTest : public ::testing::Test {
 protected:
  ResourceDataTest() : resource(widgetResource()), shape(makeResourceShape(resource, false)) {}
  // The time-outs are passed by pointer into the fixture's resource, so the returned data should
  // not be used beyond the fixture. A null prior stands for an object that does not exist yet.
  ResourceData data(const Value& prior, const Value& current, bool isNew = false) {
    return makeResourceData(shape.schema, shape.type, &resource.timeouts, prior, current, isNew);
  }
  Resource resource;
  ResourceShape shape;
};

TEST_F(ResourceDataTest, GettersGiveZeroValuesForUnsetAndUnknown) {
  ResourceData d =
      data(Value::null(shape.type),
           widget({{"status", Value::unknown(Type::string())}, {"healthcheck", healthcheck(80)}}));
  EXPECT_EQ(d.id(), "");
  EXPECT_EQ(d.getString("status"), "");
  EXPECT_EQ(d.getInt("disk_size"), 0);
  EXPECT_FALSE(d.getBool("locked"));
  EXPECT_TRUE(d.getStringList("tags").empty());
  EXPECT_TRUE(d.getStringMap("data").empty());
  EXPECT_EQ(d.get("tags"), tags({}));
  EXPECT_EQ(d.getInt("healthcheck.0.port"), 80);
  EXPECT_EQ(d.getInt("healthcheck.0.interval"), 0);
  // The # segment gives the number of elements, here the one healthcheck block. An index past the
  // end, as in the next check, reads as zero and is no error.
  EXPECT_EQ(d.getInt("healthcheck.#"), 1);
  EXPECT_EQ(d.getInt("healthcheck.5.port"), 0);
  // A whole block element comes back with every attribute filled.
  Value hc = d.get("healthcheck.0");
  EXPECT_EQ(at(hc, "interval"), num(0));
  // The second result tells whether the value is other than zero, not whether the key exists:
  // locked gives false with ok unset, while port 80 below gives ok.
  auto [v, ok] = d.getOk("locked");
  EXPECT_FALSE(ok);
  EXPECT_EQ(v, Value::boolean(false));
  EXPECT_TRUE(d.getOk("healthcheck.0.port").second);
}

TEST_F(ResourceDataTest, ReadingAnUndeclaredKeyIsReportedAndFailsTheOperation) {
  // Kept in scope for the whole test, since every later check goes through reported().
  RecordingUnknownKeys recording;
  Value state = widget({{"id", str("w")}, {"name", str("a")}, {"healthcheck", healthcheck(80)}});
  ResourceData d = data(state, state);
  // Declared keys, however empty, are never reported.
  for (const char* key : {"name", "healthcheck.5.port", "healthcheck.#", "data.anykey", "tags.0"}) {
    (void)d.get(key);
    (void)d.getOk(key);
    (void)d.hasChange(key);
  }
  EXPECT_TRUE(reported().empty()) << reported().front();
  EXPECT_FALSE(unknownKeyDiagnostics(d).hasError());

  struct Case {
    const char* key;
    std::function<void(const ResourceData&, const char*)> read;
  };
  // Each case pairs a kind of bad key with a different getter: a misspelt attribute, a misspelt
  // nested one, an index that is not a number, a step into a plain string, and a misspelt key
  // given to hasChange.
  for (const Case& c : std::initializer_list<Case>{
           {"nme", [](const ResourceData&r, const char*k) { (void)r.getString(k); }},
           {"healthcheck.0.prot", [](const ResourceData&r, const char*k) { (void)r.getOk(k); }},
           {"healthcheck.x.port", [](const ResourceData&r, const char*k) { (void)r.getInt(k); }},
           {"name.0", [](const ResourceData&r, const char*k) { (void)r.getChange(k); }},
           {"lockd", [](const ResourceData&r, const char*k) { (void)r.hasChange(k); }},
       }) {
    // Cleared for each case, so the comparison also proves that one call reports its key once,
    // even where getChange and hasChange look at two values.
    reported().clear();
    c.read(d, c.key);
    EXPECT_EQ(reported(), std::vector<std::string>{c.key});
  }
  Diagnostics diags = unknownKeyDiagnostics(d);
  // The data object keeps its own record, which clearing reported() does not touch, so all five
  // keys are here. They come sorted: healthcheck.0.prot was read second but is first.
  ASSERT_EQ(diags.size(), 5u);
  EXPECT_EQ(diags[0].summary, "Provider read an undeclared attribute \"healthcheck.0.prot\"");

  // An entry that reads a misspelt key fails, naming it.
  reported().clear();
  // Assigned after the shape was built, yet readState below must run it, so the shape has to refer
  // to the fixture's resource.
  resource.read = [](const kx::Context&, ResourceData& r, const Meta&) {
    (void)r.getBool("lockd");
    return Diagnostics{};
  };
  ReadResult read = readState(shape, kx::Context::background(), nullptr, state, "");
  ASSERT_TRUE(read.diagnostics.hasError());
  EXPECT_NE(read.diagnostics[0].summary.find("\"lockd\""), std::string::npos);
  EXPECT_EQ(reported(), std::vector<std::string>{"lockd"});
}

TEST_F(ResourceDataTest, AnEmptyKeyIsUndeclaredForReadsAndWrites) {
  RecordingUnknownKeys recording;
  Value state = widget({{"id", str("w")}, {"name", str("a")}});
  ResourceData d = data(state, state);
  EXPECT_EQ(d.getString(""), "");
  EXPECT_FALSE(d.hasChange(""));
  // One entry for each of the two reads above. The write that follows returns its failure as a
  // status instead, and leaves the other attributes as they were.
  EXPECT_EQ(reported(), (std::vector<std::string>{"", ""}));
  kx::Status written = d.set("", std::string("x"));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("unknown attribute \"\""), std::string::npos)
      << written.error().message();
  EXPECT_EQ(d.getString("name"), "a");
}

TEST_F(ResourceDataTest, ChangesCompareOldAndNewTreatingNullAsZero) {
  Value prior = widget({{"id", str("w")}, {"name", str("a")}, {"zone", str("")}, {"tags", tags({"tag-a"})}});
  // Name goes from a to b, a real change. Zone goes from an empty string to null, which counts as
  // equal because both read as the zero value.
  ResourceData d =
      data(prior, prior.withAttr("name", str("b")).withAttr("zone", Value::null(Type::string())));
  EXPECT_TRUE(d.hasChange("name"));
  EXPECT_FALSE(d.hasChange("zone"));
  EXPECT_FALSE(d.hasChange("tags"));
  // One changed key is enough, as zone alone has not changed.
  EXPECT_TRUE(d.hasChanges({"zone", "name"}));
  auto [o, n] = d.getChange("name");
  EXPECT_EQ(o, str("a"));
  EXPECT_EQ(n, str("b"));
  EXPECT_TRUE(data(Value::null(shape.type), widget({}), true).isNewResource());
}

TEST_F(ResourceDataTest, SetConvertsIntoTheSchemaType) {
  ResourceData d = data(Value::null(shape.type), widget({}));
  // The target is a set, so order is lost and the repeated tag-b is kept once: three strings give
  // two elements.
  ASSERT_TRUE(d.set("tags", std::vector<std::string>{"tag-b", "tag-a", "tag-b"}));
  EXPECT_EQ(d.get("tags"), tags({"tag-a", "tag-b"}));
  ASSERT_TRUE(d.set("disk_size", 12.0));
  EXPECT_EQ(d.get("disk_size"), num(12));
  ASSERT_TRUE(d.set("disk_size", 3));
  EXPECT_EQ(d.getInt("disk_size"), 3);
  ASSERT_TRUE(d.set("data", std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(d.getStringMap("data"), (std::map<std::string, std::string>{{"k", "v"}}));
  // Nested objects from loosely typed values: a list of maps, missing attributes null.
  Value loose =
      Value::list(Type::map(Type::number()), {Value::map(Type::number(), {{"in", num(1)}, {"out", num(2)}})});
  ASSERT_TRUE(d.set("listener", loose));
  EXPECT_EQ(d.get("listener.0.out"), num(2));
  EXPECT_TRUE(d.get("listener").elements()[0].isKnown());
  // No healthcheck was given, so a write by path has to create element 0 before it can set the
  // port.
  ASSERT_TRUE(d.set("healthcheck.0.port", int64_t{443}));
  EXPECT_EQ(d.getInt("healthcheck.0.port"), 443);
  d.setId("w-1");
  EXPECT_EQ(d.id(), "w-1");
  d.setId("");
  EXPECT_EQ(d.id(), "");

  // Four ways to be refused: an undeclared name, text that is no boolean, a block with the
  // undeclared attribute bad, and a path into a plain string.
  EXPECT_FALSE(d.set("nope", "x"));
  EXPECT_FALSE(d.set("locked", "maybe"));
  EXPECT_FALSE(d.set(
      "listener", Value::list(Type::map(Type::number()), {Value::map(Type::number(), {{"bad", num(1)}})})));
  EXPECT_FALSE(d.set("name.0", "x"));
}

TEST_F(ResourceDataTest, TimeoutsAndConnectionInfo) {
  // Only delete is configured: 2.5s is 2500 milliseconds, while create and update keep the values
  // they have without configuration.
  ResourceData d = data(Value::null(shape.type), widget({{"timeouts", timeouts({{"delete", str("2.5s")}})}}));
  EXPECT_EQ(d.timeout("create"), std::chrono::minutes(5));
  EXPECT_EQ(d.timeout("delete"), std::chrono::milliseconds(2500));
  EXPECT_EQ(d.timeout("update"), std::chrono::minutes(20));
  // Passed by address, so it has to live as long as d2. Read has no time-out of its own here and
  // falls back to the seven minutes.
  ResourceTimeouts withDefault{.defaultTimeout = std::chrono::minutes(7)};
  ResourceData d2 =
      makeResourceData(shape.schema, shape.type, &withDefault, Value::null(shape.type), widget({}), true);
  EXPECT_EQ(d2.timeout("read"), std::chrono::minutes(7));
  d.setConnInfo({{"host", "1.2.3.4"}});
  EXPECT_EQ(d.connInfo().at("host"), "1.2.3.4");
}

}  // namespace
}  // namespace tf
