// API clients through the real CLI, and a TRACE run proving that no secret of the
// provider, of its resources or of the simulator's tokens reaches a log or an output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "harness.h"
#include "tests/support/hcl.h"

namespace e2e {
namespace {

// Drives the provider through the CLI against the simulator and compares what Terraform reports
// with the records the simulator holds. The first test takes one client through creation,
// renaming, outside revocation, replacement and destruction, each step building on the state left
// by the one before. The second gathers the output of an apply, a JSON plan, an update and a
// destroy, with the log going to a file, and only then searches both for every secret it can list.
const char* kClient = R"(
resource "kestrane_api_client" "uploader" {
  name              = "${name}"
  permissions_group = "storage"
}
)";

class APIClientE2E : public SimTest {};

TEST_F(APIClientE2E, StorageClientLifecycleWithRevocation) {
  ws_.writeConfig(kx::testing::renderHCL(kClient, {{"name", "uploader"}}));
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  auto show = showJSON(ws_);
  auto values = resourceValues(show, "kestrane_api_client.uploader");
  const std::string id = values["id"];
  auto stored = sim_->object("api_clients", id);
  ASSERT_TRUE(stored.has_value()) << id;
  EXPECT_EQ((*stored)["permissions_group"], "storage");
  EXPECT_EQ(values["secret"], (*stored)["_secret"]);
  EXPECT_EQ(values["account"], "acc-43ks4");
  // Stays false if the address is not listed or the secret is not flagged, so either case fails
  // the check below.
  bool marked = false;
  for (const auto& r : show["values"]["root_module"]["resources"])
    if (r["address"] == "kestrane_api_client.uploader") marked = r["sensitive_values"].value("secret", false);
  EXPECT_TRUE(marked) << show.dump();
  // Here plan() exits with 0 when nothing would change; the check after the revocation expects 2
  // for pending changes.
  EXPECT_EQ(ws_.plan().exitCode, 0);

  ws_.writeConfig(kx::testing::renderHCL(kClient, {{"name", "renamed"}}));
  auto renamed = ws_.apply();
  ASSERT_EQ(renamed.exitCode, 0) << renamed.all();
  // A replacement would be counted as one added and one destroyed, so this shows the client was
  // updated in place.
  EXPECT_NE(renamed.out.find("1 changed"), std::string::npos) << renamed.out;
  EXPECT_EQ((*sim_->object("api_clients", id))["name"], "renamed");
  // `stored` still holds the record read before the rename, so this proves that renaming keeps the
  // secret.
  EXPECT_EQ(resourceValues(showJSON(ws_), "kestrane_api_client.uploader")["secret"], (*stored)["_secret"]);

  // Revoked in the cloud: the next plan makes a new client.
  stored = sim_->object("api_clients", id);
  (*stored)["revoked_at"] = "2026-01-02T03:04:05Z";
  // The record was read again after the rename, so putting it back changes the revocation time and
  // nothing else.
  ASSERT_TRUE(sim_->putObject("api_clients", *stored).has_value());
  auto replan = ws_.plan();
  EXPECT_EQ(replan.exitCode, 2) << replan.all();
  EXPECT_NE(replan.out.find("will be created"), std::string::npos) << replan.out;
  ASSERT_EQ(ws_.apply().exitCode, 0);
  const std::string second = resourceValues(showJSON(ws_), "kestrane_api_client.uploader")["id"];
  EXPECT_NE(second, id);

  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  // Destroying a client revokes it: the simulator keeps the record, now with a revocation time.
  EXPECT_FALSE((*sim_->object("api_clients", second))["revoked_at"].is_null());
}

// A file that cannot be opened gives an empty string, which the caller's check for the masked
// header then catches.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(APIClientE2E, NoSecretInTheTraceTheMachineReadablePlanOrTheOutput) {
  const std::string syncKey = "sync-key-never-shown";
  ws_.env["TF_LOG"] = "TRACE";
  // Terraform appends each run to this file, so one read at the end covers them all, and the log
  // stays out of the captured output.
  ws_.env["TF_LOG_PATH"] = ws_.dir() + "/trace.log";
  ws_.writeConfig(std::string(R"(
resource "kestrane_api_client" "program" {
  name              = "writer"
  permissions_group = "storage"
}
resource "kestrane_coffra_container" "drop" {
  name               = "secret-drop"
  container_sync_to  = "//kestrane/coffra/acc-43ks4/secret-drop-copy"
  container_sync_key = ")") +
                  syncKey + R"("
  metadata           = { owner = "ops" }
}
)");
  std::string outputs;
  auto apply = ws_.apply();
  ASSERT_EQ(apply.exitCode, 0) << apply.all();
  outputs += apply.all();
  // A change, so that the plan carries the sync key's attribute and the client's secret.
  ws_.writeConfig(std::string(R"(
resource "kestrane_api_client" "program" {
  name              = "writer2"
  permissions_group = "storage"
}
resource "kestrane_coffra_container" "drop" {
  name               = "secret-drop"
  container_sync_to  = "//kestrane/coffra/acc-43ks4/secret-drop-copy2"
  container_sync_key = ")") +
                  syncKey + "-2" + R"("
  metadata           = { owner = "ops" }
}
)");
  // Without -detailed-exitcode a plan that holds changes still exits with 0.
  auto planJSON = ws_.run({"plan", "-json", "-no-color"});
  ASSERT_EQ(planJSON.exitCode, 0) << planJSON.all();
  outputs += planJSON.all();
  auto update = ws_.apply();
  ASSERT_EQ(update.exitCode, 0) << update.all();
  outputs += update.all();
  auto destroy = ws_.destroy();
  ASSERT_EQ(destroy.exitCode, 0) << destroy.all();
  outputs += destroy.all();

  const std::string trace = readFile(ws_.dir() + "/trace.log");
  // The requests were traced, the key's header with them, masked.
  ASSERT_NE(trace.find("X-Container-Sync-Key: ********"), std::string::npos);
  std::vector<std::string> secrets = {syncKey, syncKey + "-2", "simsecretsimsecret"};
  // Revoked clients keep their records, so the secret can still be read after the destroy. The
  // prefix matches both writer and writer2.
  for (const auto& id : sim_->listIds("api_clients")) {
    auto c = sim_->object("api_clients", id);
    if (c && c->value("name", "").starts_with("writer")) secrets.push_back(c->value("_secret", ""));
  }
  for (const auto& token : sim_->issuedTokens()) secrets.push_back(token);
  // Three entries are fixed, so a fourth proves that at least one client secret or token was
  // collected.
  ASSERT_GE(secrets.size(), 4u);
  for (const auto& secret : secrets) {
    // An empty string is found at position 0 of any text, so it would look like a leak.
    ASSERT_FALSE(secret.empty());
    // Only the first six characters are printed, so a failure does not itself put the whole secret
    // into the test log.
    EXPECT_EQ(trace.find(secret), std::string::npos) << "in the trace: " << secret.substr(0, 6) << "...";
    EXPECT_EQ(outputs.find(secret), std::string::npos) << "in the output: " << secret.substr(0, 6) << "...";
  }
}

}  // namespace
}  // namespace e2e
