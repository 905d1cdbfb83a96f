// Config maps through the real CLI: create, re-plan, update, import, drift, destroy,
// and the provider's configuration flows.
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixture.h"
#include "tests/support/hcl.h"

namespace e2e {
namespace {

// Drives config maps through the Terraform CLI and judges the result by exit codes, by the records
// the simulator holds and by the number of requests it received. The lifecycle test renders this
// template and takes one object through its whole life, each step building on the state of the one
// before. The other config map tests write their own configuration to try refused data and many
// creates at once. The provider tests vary the credentials, in the environment or in a provider
// block, around one small map.
const char* kConfigMap = R"(
resource "kestrane_config_map" "app" {
  name = "${name}"
  data = {
    web = <<-EOT
      { "workers": 4,
        "listen":  8080 }
    EOT
    empty = "{}"
  }
}
output "id" { value = kestrane_config_map.app.id }
)";

std::string configMap(const std::string& name) {
  return kx::testing::renderHCL(kConfigMap, {{"name", name}});
}

class ConfigMapE2E : public SimTest {
 protected:
  // With -raw Terraform prints the bare value, without quotes or a newline, so it can go straight
  // into a URL or a comparison. The check is an EXPECT because a fatal assertion cannot be used in
  // a function that returns a value.
  std::string outputId(const Workspace& ws) const {
    auto r = ws.run({"output", "-raw", "id"});
    EXPECT_EQ(r.exitCode, 0) << r.all();
    return r.out;
  }

  // Goes to the API directly, so the Terraform state still holds the identifier and the next plan
  // has to discover the loss. A failed assertion ends only this helper; the calling test carries
  // on.
  void deleteBehindTheBack(const std::string& id) const {
    auto token = sim_->issueToken("cli-dw8vk");
    ASSERT_TRUE(token.has_value());
    httplib::Client c("127.0.0.1", sim_->port());
    auto res = c.Delete(("/1.0/config_maps/" + id).c_str(), {{"Authorization", "Bearer " + *token}});
    ASSERT_TRUE(res);
    ASSERT_LT(res->status, 300) << res->body;
  }
};

TEST_F(ConfigMapE2E, LifecycleWithImportAndDrift) {
  ws_.writeConfig(configMap("settings"));
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  const std::string id = outputId(ws_);
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  ASSERT_EQ(id.rfind("cfg-", 0), 0u) << id;

  auto stored = sim_->object("config_maps", id);
  ASSERT_TRUE(stored.has_value());
  // The template has "workers" first and spaces and line breaks between the tokens; the stored
  // text is compact with sorted keys. The plan below therefore compares two different spellings of
  // the same JSON.
  EXPECT_EQ((*stored)["data"]["web"], R"({"listen":8080,"workers":4})") << stored->dump();

  auto replan = ws_.plan();
  EXPECT_EQ(replan.exitCode, 0) << "reformatted JSON must not show a change\n" << replan.all();

  // The cloud holding "" where the configuration says "{}" is no change either.
  (*stored)["data"]["empty"] = "";
  ASSERT_TRUE(sim_->putObject("config_maps", *stored).has_value());
  auto suppressed = ws_.plan();
  EXPECT_EQ(suppressed.exitCode, 0) << suppressed.all();

  ws_.writeConfig(configMap("renamed"));
  auto renamed = ws_.apply();
  ASSERT_EQ(renamed.exitCode, 0) << renamed.all();
  // Looked up under the identifier from the first apply: the rename has to update the object in
  // place, not replace it by a new one.
  EXPECT_EQ((*sim_->object("config_maps", id))["name"], "renamed");
  EXPECT_EQ(ws_.plan().exitCode, 0);

  // A fresh state imports the same object and plans nothing.
  Workspace imported;
  pointAt(imported);
  imported.writeConfig(configMap("renamed"));
  auto imp = imported.run({"import", "-no-color", "kestrane_config_map.app", id});
  ASSERT_EQ(imp.exitCode, 0) << imp.all();
  auto afterImport = imported.plan();
  EXPECT_EQ(afterImport.exitCode, 0) << afterImport.all();

  deleteBehindTheBack(id);
  auto drift = ws_.plan();
  EXPECT_EQ(drift.exitCode, 2) << drift.all();
  EXPECT_NE(drift.out.find("will be created"), std::string::npos) << drift.out;

  auto recreated = ws_.apply();
  ASSERT_EQ(recreated.exitCode, 0) << recreated.all();
  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  // The simulator keeps deleted objects and marks them, so an empty list is not expected. The loop
  // covers both the object deleted behind Terraform's back and the one created in its place.
  for (const auto& left : sim_->listIds("config_maps")) {
    EXPECT_EQ(sim_->object("config_maps", left)->value("status", ""), "deleted") << left;
  }
}

TEST_F(ConfigMapE2E, RefusesDataThatIsNotAJSONObject) {
  // The value is well-formed JSON but an array, so a check of the syntax alone would let it
  // through.
  ws_.writeConfig(R"(resource "kestrane_config_map" "bad" { data = { a = "[1,2]" } })");
  auto r = ws_.plan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.all().find("must be a JSON object"), std::string::npos) << r.all();
  EXPECT_EQ(countRequests("POST", "/token/"), 0u) << "validation must not contact the cloud";
}

// A document nested 100,000 deep (Terraform reads the file as plain text) is refused on its
// attribute; the plug-in survives to answer, and nothing reaches the cloud.
TEST_F(ConfigMapE2E, RefusesDataNestedTooDeepWithoutCrashing) {
  // Every brace is closed again, which makes this valid JSON of 600,001 bytes (100,000 times five,
  // the digit, 100,000 closing braces). Only its depth can be the reason for the refusal.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  ws_.writeFile("deep.json", deep + "1" + std::string(100000, '}'));
  ws_.writeConfig(R"(resource "kestrane_config_map" "deep" { data = { doc = file("deep.json") } })");
  auto r = ws_.plan();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.all().find("must be a JSON object: JSON is nested more than 1000 levels deep"),
            std::string::npos)
      << r.all().substr(0, 2000);
  // Terraform reports a dead provider process in these words; running out of stack on the nesting
  // would show up here.
  EXPECT_EQ(r.all().find("plugin crashed"), std::string::npos);
  EXPECT_EQ(countRequests("POST", "/1.0/config_maps"), 0u);
}

TEST_F(ConfigMapE2E, ParallelCreatesShareOneTokenPerProcess) {
  // Written without renderHCL, so ${count.index} reaches Terraform as its own interpolation and
  // gives the names map-0 to map-49.
  ws_.writeConfig(R"(
resource "kestrane_config_map" "many" {
  count = 50
  name  = "map-${count.index}"
  data  = { v = jsonencode({ index = count.index }) }
})");
  auto r = ws_.apply({"-parallelism=10"});
  ASSERT_EQ(r.exitCode, 0) << r.all();
  // Exactly one create for each resource: a repeated request would raise the count even if the
  // apply succeeded.
  EXPECT_EQ(countRequests("POST", "/1.0/config_maps"), 50u);
  // One token per provider process (plan walk and apply walk), not one per resource.
  EXPECT_LE(countRequests("POST", "/token/"), 3u);
  EXPECT_EQ(ws_.plan().exitCode, 0);
  ASSERT_EQ(ws_.destroy().exitCode, 0);
}

class ProviderConfigE2E : public SimTest {};

// Has no provider block, so a test can rely on the environment alone or put a block in front. The
// leading line break keeps the resource on a line of its own.
const char* kOneMap = R"(
resource "kestrane_config_map" "m" { data = { a = "{}" } }
)";

TEST_F(ProviderConfigE2E, UserThroughTheDefaultApplicationFromEnvironment) {
  // The client credentials are taken out so that a successful apply can only have come from the
  // user name and password.
  ws_.env.erase("KESTRANE_CLIENT");
  ws_.env.erase("KESTRANE_CLIENT_SECRET");
  ws_.env["KESTRANE_USER_NAME"] = "user@example.com";
  ws_.env["KESTRANE_PASSWORD"] = "simpassword";
  ws_.env["KESTRANE_ACCOUNT"] = "acc-43ks4";
  ws_.writeConfig(kOneMap);
  auto r = ws_.apply();
  ASSERT_EQ(r.exitCode, 0) << r.all();
  ASSERT_EQ(ws_.destroy().exitCode, 0);
}

TEST_F(ProviderConfigE2E, ApiClientFromProviderBlockBeatsEnvironment) {
  // The secret in the environment is wrong on purpose: the apply can succeed only if the provider
  // block wins.
  ws_.env["KESTRANE_CLIENT_SECRET"] = "wrong-secret-from-env";
  ws_.writeConfig(std::string(R"(
provider "kestrane" {
  apiclient = "cli-dw8vk"
  apisecret = "simsecretsimsecret"
}
)") + kOneMap);
  auto r = ws_.apply();
  ASSERT_EQ(r.exitCode, 0) << r.all();
  ASSERT_EQ(ws_.destroy().exitCode, 0);
}

TEST_F(ProviderConfigE2E, SuspendedAccountWarns) {
  ws_.env.erase("KESTRANE_CLIENT");
  ws_.env.erase("KESTRANE_CLIENT_SECRET");
  ws_.writeConfig(std::string(R"(
provider "kestrane" {
  username = "user@example.com"
  password = "simpassword"
  account  = "acc-suspd"
}
)") + kOneMap);
  // Only the warning's text is checked, not the exit code.
  auto r = ws_.plan();
  EXPECT_NE(r.all().find("Account acc-suspd is not active"), std::string::npos) << r.all();
  EXPECT_NE(r.all().find("suspended"), std::string::npos) << r.all();
}

TEST_F(ProviderConfigE2E, WrongCredentialsShowTheTokenEndpointError) {
  ws_.env["KESTRANE_CLIENT_SECRET"] = "not-the-secret";
  ws_.writeConfig(kOneMap);
  auto r = ws_.plan();
  EXPECT_EQ(r.exitCode, 1);
  // This is the OAuth 2.0 error code for failed client authentication; it has to reach the user
  // through the provider's own error message.
  EXPECT_NE(r.all().find("invalid_client"), std::string::npos) << r.all();
}

}  // namespace
}  // namespace e2e
