/*
 * Exercises the config map resource's callbacks against the simulated cloud, covering what each
 * request body holds and how failed answers change the state. Tests create a real object first,
 * then build a second Data with that identifier as prior state and call update, read or remove on
 * it. Injected faults replace the simulator's answers where a test needs a 404 or a 500. Whether a
 * missing object is forgiven depends on the callback and on the new flag of the Data.
 */
#include "kestrane/account/config_map.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;
using testing::strMap;

class ConfigMapTest : public testing::SimFixture {
 protected:
  tf::Resource resource = resourceKestraneConfigMap();

  // Returns the new identifier. A failed create is recorded as a test failure but doesn't stop the
  // test, since a function that returns a value can't use the ASSERT macros.
  std::string create(const std::string& name, std::map<std::string, std::string> data) {
    Data d(resource, {}, {{"name", str(name)}, {"data", strMap(data)}}, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << (diags.empty() ? "" : diags[0].summary);
    return d->id();
  }
};

TEST_F(ConfigMapTest, CreateSendsDataAsJSONStrings) {
  // The value is itself JSON text. It must travel as a string with escaped quotes, not be parsed
  // into a nested object, and come back unchanged.
  Data d(resource, {}, {{"name", str("cfg")}, {"data", strMap({{"app", "{\"a\":1}"}})}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_TRUE(d->id().starts_with("cfg-")) << d->id();
  EXPECT_EQ(d->getString("name"), "cfg");
  EXPECT_EQ(d->getStringMap("data"), (std::map<std::string, std::string>{{"app", "{\"a\":1}"}}));

  auto posts = requestsTo("POST", "/1.0/config_maps");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(posts[0].body),
            nlohmann::json::parse(R"({"name":"cfg","data":{"app":"{\"a\":1}"}})"));
}

TEST_F(ConfigMapTest, NameOnlyUpdateSendsOnlyName) {
  const std::string id = create("before", {{"k", "{}"}});
  // Drops the create's request, so the recorded list starts with the update.
  sim->clearRequests();
  Data d(resource, {{"id", str(id)}, {"name", str("before")}, {"data", strMap({{"k", "{}"}})}},
         {{"id", str(id)}, {"name", str("after")}, {"data", strMap({{"k", "{}"}})}}, false);
  auto diags = resource.update(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  auto puts = requestsTo("PUT", "/1.0/config_maps/" + id);
  ASSERT_EQ(puts.size(), 1u);
  // Data is the same before and after, so the body leaves it out; sending it would show up as an
  // extra key.
  EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"name":"after"})"));
  EXPECT_EQ(d->getString("name"), "after");
}

TEST_F(ConfigMapTest, EmptyDataIsSentAsEmptyObject) {
  const std::string id = create("c", {{"k", "{}"}});
  sim->clearRequests();
  // Going from one key to none is a change, so the body must carry an empty object. Leaving data
  // out would mean no change, as in the update of the name alone.
  Data d(resource, {{"id", str(id)}, {"name", str("c")}, {"data", strMap({{"k", "{}"}})}},
         {{"id", str(id)}, {"name", str("c")}, {"data", strMap({})}}, false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  auto puts = requestsTo("PUT", "/1.0/config_maps/" + id);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"data":{}})"));
}

TEST_F(ConfigMapTest, ReadRemovesVanishedObjectOnlyWhenNotNew) {
  testing::LogCapture log;
  const std::string id = create("c", {{"k", "{}"}});
  // The fault answers two GET requests, one for each of the two reads below.
  sim->addFault({.method = "GET",
                 .pathPattern = "/1.0/config_maps/.*",
                 .count = 2,
                 .status = 404,
                 .body = R"({"error_name":"not_found","errors":["Resource not found"]})"});

  Data gone(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  EXPECT_TRUE(resource.read(ctx, *gone, meta).empty());
  EXPECT_EQ(gone->id(), "");
  EXPECT_TRUE(log.has("[WARN] Config Map not found, removing from state: " + id));

  // With the new flag set, the same 404 is an error and the identifier stays: an object just
  // created should exist, so its absence must not pass silently.
  Data creating(resource, {}, {{"id", str(id)}}, true);
  creating->setId(id);
  auto diags = resource.read(ctx, *creating, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "not_found");
  EXPECT_EQ(creating->id(), id);
}

TEST_F(ConfigMapTest, ServerErrorKeepsTheResource) {
  const std::string id = create("c", {{"k", "{}"}});
  sim->addFault({.method = "GET",
                 .pathPattern = "/1.0/config_maps/.*",
                 .status = 500,
                 .body = R"({"error_name":"internal_error","errors":["boom","again"]})"});
  Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  auto diags = resource.read(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "internal_error");
  // The entries of the answer's errors list are joined with a comma and a space, while the error
  // name becomes the summary.
  EXPECT_EQ(diags[0].detail, "boom, again");
  // Only a missing object may clear the identifier; a server failure says nothing about whether
  // the object still exists.
  EXPECT_EQ(d->id(), id);
}

TEST_F(ConfigMapTest, DeleteDoesNotForgiveNotFound) {
  const std::string id = create("c", {{"k", "{}"}});
  Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  EXPECT_TRUE(resource.remove(ctx, *d, meta).empty());
  EXPECT_FALSE(sim->object("config_maps", id).has_value());
  // The object is already gone, so this second removal gets an error diagnostic where a read would
  // have cleared the state.
  auto again = resource.remove(ctx, *d, meta);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].severity, tf::Diagnostic::Severity::Error);
}

}  // namespace
}  // namespace kestrane
