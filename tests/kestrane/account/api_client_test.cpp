/*
 * Drives the API client resource's create, read, update and remove callbacks against the simulated
 * cloud. A test builds a Data from prior state, planned values and a flag telling whether the
 * resource is new, then hands it to a callback, which changes it in place. The checks look at
 * three places: the Data afterwards, the requests the simulator recorded, and the object it
 * stores. Apart from the validator test, the tests begin with create, whose identifier feeds the
 * later steps.
 */
#include "kestrane/account/api_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../log_capture.h"
#include "../sim_fixture.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;

class APIClientTest : public testing::SimFixture {
 protected:
  tf::Resource resource = resourceKestraneAPIClient();

  // Creates a client as the framework would, with the schema's default filled in.
  std::string create(std::map<std::string, tf::Value> config, std::string* secret = nullptr) {
    // The callback is called directly, without the framework's default handling, so a missing
    // group is set here; a group given by the test is kept.
    if (!config.contains("permissions_group")) config["permissions_group"] = str("full");
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << (diags.empty() ? "" : diags[0].summary);
    if (secret != nullptr) *secret = d->getString("secret");
    return d->id();
  }
};

TEST_F(APIClientTest, CreateSendsTheDefaultGroupAndKeepsTheSecret) {
  // Capturing starts before the create, so that its log lines are among those searched for the
  // secret at the end.
  testing::LogCapture log;
  std::string secret;
  const std::string id = create({{"name", str("uploader")}}, &secret);
  EXPECT_TRUE(id.starts_with("cli-")) << id;
  auto posts = requestsTo("POST", "/1.0/api_clients");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(posts[0].body),
            nlohmann::json::parse(R"({"name":"uploader","permissions_group":"full"})"));
  const auto stored = sim->object("api_clients", id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(secret, stored->value("_secret", ""));
  // An empty secret would equal the fallback of the comparison above, and would be found in every
  // log line below.
  ASSERT_FALSE(secret.empty());

  // A read's answer carries no secret; the one from the create stays.
  Data d(resource, {{"id", str(id)}, {"secret", str(secret)}}, {{"id", str(id)}, {"secret", str(secret)}},
         false);
  ASSERT_FALSE(resource.read(ctx, *d, meta).hasError());
  EXPECT_EQ(d->getString("secret"), secret);
  EXPECT_EQ(d->getString("account"), "acc-43ks4");
  EXPECT_EQ(d->getString("permissions_group"), "full");
  EXPECT_EQ(d->getString("name"), "uploader");

  for (const auto& line : log.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(APIClientTest, PermissionsGroupIsCaseSensitive) {
  const auto& validate = resource.schema.at("permissions_group").validate;
  ASSERT_TRUE(validate);
  EXPECT_TRUE(validate(str("storage"), "permissions_group").errors.empty());
  // Differs from the accepted value by its capital letter alone.
  EXPECT_FALSE(validate(str("Storage"), "permissions_group").errors.empty());
  EXPECT_FALSE(validate(str("read-only"), "permissions_group").errors.empty());
}

TEST_F(APIClientTest, UpdateOfTheNameSendsTheNameAlone) {
  const std::string id = create({{"name", str("before")}, {"permissions_group", str("storage")}});
  sim->clearRequests();
  Data d(resource, {{"id", str(id)}, {"name", str("before")}, {"permissions_group", str("storage")}},
         {{"id", str(id)}, {"name", str("after")}, {"permissions_group", str("storage")}}, false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  auto puts = requestsTo("PUT", "/1.0/api_clients/" + id);
  ASSERT_EQ(puts.size(), 1u);
  // The group is equal in prior and planned values, so it must be missing from the body, not
  // repeated.
  EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"name":"after"})"));
  EXPECT_EQ(d->getString("name"), "after");
  EXPECT_EQ(d->getString("permissions_group"), "storage");
}

TEST_F(APIClientTest, ARevokedClientLeavesTheState) {
  testing::LogCapture log;
  const std::string id = create({{"name", str("old")}});
  auto stored = sim->object("api_clients", id);
  ASSERT_TRUE(stored.has_value());
  (*stored)["revoked_at"] = "2026-01-02T03:04:05Z";
  // The record stays in the simulator with only its revocation time set, so the read has to judge
  // by that field and not by a missing object.
  ASSERT_TRUE(sim->putObject("api_clients", *stored).has_value());

  Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  EXPECT_TRUE(resource.read(ctx, *d, meta).empty());
  // An empty identifier is how the callback reports that the resource is gone; no diagnostic goes
  // with it.
  EXPECT_EQ(d->id(), "");
  EXPECT_TRUE(log.has("[WARN] API Client not found, removing from state: " + id));
}

TEST_F(APIClientTest, DeleteRevokesAndFailsForAnUnknownClient) {
  const std::string id = create({{"name", str("short-lived")}});
  Data d(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  ASSERT_FALSE(resource.remove(ctx, *d, meta).hasError());
  // Removal keeps the stored object and fills in its revocation time, which is why the object can
  // still be looked up here.
  EXPECT_FALSE(sim->object("api_clients", id)->at("revoked_at").is_null());

  Data unknown(resource, {{"id", str("cli-nope0")}}, {{"id", str("cli-nope0")}}, false);
  auto diags = resource.remove(ctx, *unknown, meta);
  // Unlike a read, which drops a revoked client quietly, removing an identifier the cloud doesn't
  // know is an error.
  ASSERT_TRUE(diags.hasError());
  EXPECT_EQ(diags[0].summary, "not_found");
}

}  // namespace
}  // namespace kestrane
