// Secrets that are never stored, through the real CLI: a server, a load balancer and a
// container configured with the write-only twins of their secrets, fed from ephemeral
// variables, apply, plan clean, rotate through a saved plan, import and destroy; and the
// ephemeral access token feeds a local-exec. No secret may show up in a state file, a saved
// plan, the CLI's output, Terraform's TRACE log (the plug-in's included) or the simulator's log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "fixture.h"
#include "harness.h"
#include "tests/support/hcl.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "2027-01-03T12:00:00Z", as expires_at gives it; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> utcTime(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  if (in.fail()) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string marker(const std::string& what) {
  static std::mt19937_64 random{std::random_device{}()};
  return "kxwo" + what + std::to_string(random());
}

// Where each text that must stay secret shows up, as "<place>: <secret>": the text itself, its
// JSON-escaped form (for multi-line texts) or its Base64 (user data travels encoded).
class LeakFinder {
 public:
  explicit LeakFinder(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

  void look(const std::string& place, const std::string& text) {
    for (const auto& s : secrets_) {
      const std::string escaped = nlohmann::json(s).dump();
      for (const std::string& form : {s, escaped.substr(1, escaped.size() - 2), kx::base64Encode(s)})
        if (text.find(form) != std::string::npos) {
          found.push_back(place + ": " + s);
          break;
        }
    }
    ++places;
  }

  std::vector<std::string> found;
  int places = 0;

 private:
  std::vector<std::string> secrets_;
};

class EphemeralSecretsE2E : public SimTest {
 protected:
  void SetUp() override {
    KX_REQUIRE_CLI();
    logFile_ = fs::path(ws_.dir()).parent_path() / (fs::path(ws_.dir()).filename().string() + "-sim.log");
    auto s = sim::Simulator::start({.logFile = logFile_.string()});
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    pointAt(ws_);
    tfLog_ = fs::path(ws_.dir()).parent_path() / (fs::path(ws_.dir()).filename().string() + "-tf.log");
    ws_.env["TF_LOG"] = "TRACE";
    ws_.env["TF_LOG_PATH"] = tfLog_.string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(logFile_, ec);
    fs::remove(tfLog_, ec);
  }

  // Runs the CLI and keeps its output for the leak search.
  RunResult run(const Workspace& ws, const std::vector<std::string>& args) {
    RunResult r = ws.run(args);
    output_ += r.all();
    return r;
  }

  // Everything a run leaves that could hold a secret.
  void lookEverywhere(LeakFinder& finder) {
    finder.look("CLI output", output_);
    finder.look("Terraform's log", readFile(tfLog_));
    finder.look("simulator log", readFile(logFile_));
    for (const char* file : {"terraform.tfstate", "terraform.tfstate.backup"})
      finder.look(file, readFile(fs::path(ws_.dir()) / file));
  }

  // The saved plan's bytes, its unpacked content and what `show -json` makes of it.
  void lookInPlan(LeakFinder& finder, const std::string& planFile) {
    const fs::path path = fs::path(ws_.dir()) / planFile;
    finder.look("plan file", readFile(path));
    RunResult unpacked = runProgram({"/usr/bin/env", "unzip", "-p", path.string()}, {}, ws_.dir(), 60);
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    ASSERT_GT(unpacked.out.size(), 100u);
    finder.look("unpacked plan", unpacked.out);
    RunResult shown = run(ws_, {"show", "-json", planFile});
    ASSERT_EQ(shown.exitCode, 0) << shown.all();
    ASSERT_NE(shown.out.find("resource_changes"), std::string::npos);
    finder.look("show -json of the plan", shown.out);
  }

  fs::path logFile_, tfLog_;
  std::string output_;
};

const char* kTwins = R"(
variable "private_key" {
  type      = string
  sensitive = true
  ephemeral = true
}
variable "sync_key" {
  type      = string
  sensitive = true
  ephemeral = true
}
variable "user_data" {
  type      = string
  sensitive = true
  ephemeral = true
}
variable "secret_version" {
  type = number
}

resource "kestrane_server" "web" {
  name                 = "wo-web"
  image                = "img-3ikco"
  type                 = "1gb.ssd"
  user_data_wo         = var.user_data
  user_data_wo_version = var.secret_version
}

resource "kestrane_load_balancer" "lb" {
  name                               = "wo-lb"
  certificate_pem                    = "-----BEGIN CERTIFICATE-----\nMIIBwriteonlycertificate\n-----END CERTIFICATE-----\n"
  certificate_private_key_wo         = var.private_key
  certificate_private_key_wo_version = var.secret_version
  listener {
    protocol = "https"
    in       = 443
    out      = 8443
  }
  healthcheck {
    type = "tcp"
    port = 8443
  }
}

resource "kestrane_coffra_container" "box" {
  name                          = "wo-box"
  container_sync_to             = "//kestrane/coffra/acc-43ks4/wo-box-copy"
  container_sync_key_wo         = var.sync_key
  container_sync_key_wo_version = var.secret_version
}
)";

struct Secrets {
  std::string privateKey, syncKey, userData;
  std::vector<std::string> all() const { return {privateKey, syncKey, userData}; }
};

Secrets freshSecrets() {
  return {"-----BEGIN PRIVATE KEY-----\n" + marker("key") + "\n-----END PRIVATE KEY-----\n", marker("sync"),
          "#cloud-config\n# " + marker("userdata") + "\n"};
}

// The ephemeral variables reach the CLI through the environment, as a pipeline would pass them.
void feed(Workspace& ws, const Secrets& s, int version) {
  ws.env["TF_VAR_private_key"] = s.privateKey;
  ws.env["TF_VAR_sync_key"] = s.syncKey;
  ws.env["TF_VAR_user_data"] = s.userData;
  ws.env["TF_VAR_secret_version"] = std::to_string(version);
}

TEST_F(EphemeralSecretsE2E, WriteOnlyTwinsApplyRotateImportAndAreStoredNowhere) {
  auto syncKeyOnStore = [&] {
    const std::string root = sim_->storageURL();
    httplib::Client store(root.substr(0, root.size() - 1));
    auto h = store.Head("/v1/acc-43ks4/wo-box", {{"X-Auth-Token", *sim_->issueToken("cli-dw8vk")}});
    return h ? h->get_header_value("X-Container-Sync-Key") : "?";
  };
  auto keySent = [&](const std::string& method) {
    for (const auto& r : sim_->requests())
      if (r.method == method && r.path.starts_with("/1.0/load_balancers") &&
          r.body.find("\"certificate_private_key\"") != std::string::npos)
        return true;
    return false;
  };
  const Secrets first = freshSecrets(), second = freshSecrets();
  ws_.writeConfig(kTwins);
  feed(ws_, first, 1);

  auto created = run(ws_, {"apply", "-auto-approve", "-no-color"});
  ASSERT_EQ(created.exitCode, 0) << created.all();
  auto state = showJSON(ws_);
  output_ += state.dump();
  const auto server = resourceValues(state, "kestrane_server.web");
  const auto lb = resourceValues(state, "kestrane_load_balancer.lb");
  for (const auto& [values, key] :
       {std::pair{server, "user_data"},
        {lb, "certificate_private_key"},
        {resourceValues(state, "kestrane_coffra_container.box"), "container_sync_key"}}) {
    EXPECT_TRUE(values[std::string(key) + "_wo"].is_null()) << key;
    EXPECT_TRUE(values[key].is_null()) << key << ": not even a digest";
    EXPECT_EQ(values[std::string(key) + "_wo_version"], 1) << key;
  }
  const std::string serverId = server["id"], lbId = lb["id"];
  EXPECT_EQ(sim_->object("servers", serverId)->value("user_data", ""), kx::base64Encode(first.userData));
  EXPECT_EQ(syncKeyOnStore(), first.syncKey);
  EXPECT_TRUE(keySent("POST"));

  auto clean = run(ws_, {"plan", "-detailed-exitcode", "-no-color"});
  EXPECT_EQ(clean.exitCode, 0) << clean.all();

  // New secrets under the same version change nothing; a new version sends them, through a
  // saved plan that holds none of them.
  feed(ws_, second, 1);
  auto same = run(ws_, {"plan", "-detailed-exitcode", "-no-color"});
  EXPECT_EQ(same.exitCode, 0) << same.all();
  feed(ws_, second, 2);
  sim_->clearRequests();
  auto saved = run(ws_, {"plan", "-out=rotate.tfplan", "-detailed-exitcode", "-no-color"});
  ASSERT_EQ(saved.exitCode, 2) << saved.all();
  LeakFinder finder([&] {
    auto all = first.all();
    for (auto& s : second.all()) all.push_back(s);
    return all;
  }());
  lookInPlan(finder, "rotate.tfplan");
  auto rotated = run(ws_, {"apply", "-auto-approve", "-no-color", "rotate.tfplan"});
  ASSERT_EQ(rotated.exitCode, 0) << rotated.all();
  EXPECT_EQ(sim_->object("servers", serverId)->value("user_data", ""), kx::base64Encode(second.userData));
  EXPECT_EQ(syncKeyOnStore(), second.syncKey);
  EXPECT_TRUE(keySent("PUT"));
  auto after = run(ws_, {"plan", "-detailed-exitcode", "-no-color"});
  EXPECT_EQ(after.exitCode, 0) << after.all();

  // Imported into a fresh state: the twins are null there too.
  Workspace imported;
  pointAt(imported);
  imported.env = ws_.env;
  imported.writeConfig(kTwins);
  for (const auto& [address, id] : {std::pair{std::string("kestrane_server.web"), serverId},
                                    {std::string("kestrane_load_balancer.lb"), lbId},
                                    {std::string("kestrane_coffra_container.box"), std::string("wo-box")}}) {
    auto imp = run(imported, {"import", "-no-color", address, id});
    ASSERT_EQ(imp.exitCode, 0) << imp.all();
  }
  auto importedState = showJSON(imported);
  for (const auto& [address, key] : {std::pair{"kestrane_server.web", "user_data_wo"},
                                     {"kestrane_load_balancer.lb", "certificate_private_key_wo"},
                                     {"kestrane_coffra_container.box", "container_sync_key_wo"}})
    EXPECT_TRUE(resourceValues(importedState, address)[key].is_null()) << address;
  finder.look("imported state", readFile(fs::path(imported.dir()) / "terraform.tfstate"));

  auto destroyed = run(ws_, {"destroy", "-auto-approve", "-no-color"});
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_FALSE(sim_->object("servers", serverId).has_value() &&
               sim_->object("servers", serverId)->value("status", "") != "deleted");

  lookEverywhere(finder);
  EXPECT_GE(finder.places, 9);
  EXPECT_TRUE(finder.found.empty()) << ::testing::PrintToString(finder.found);
}

const char* kToken = R"(
ephemeral "kestrane_access_token" "current" {}

resource "terraform_data" "call" {
  provisioner "local-exec" {
    command = "curl -sf -o /dev/null -H \"Authorization: $TOKEN_TYPE $TOKEN\" \"$${API_URL}accounts\" && printf '%s' \"$EXPIRES\" > expires.txt"
    environment = {
      TOKEN      = ephemeral.kestrane_access_token.current.access_token
      TOKEN_TYPE = ephemeral.kestrane_access_token.current.token_type
      API_URL    = ephemeral.kestrane_access_token.current.api_url
      EXPIRES    = ephemeral.kestrane_access_token.current.expires_at
    }
  }
}
)";

TEST_F(EphemeralSecretsE2E, AccessTokenFeedsAScriptAndIsStoredNowhere) {
  ws_.writeConfig(kToken);
  auto saved = run(ws_, {"plan", "-out=token.tfplan", "-no-color"});
  ASSERT_EQ(saved.exitCode, 0) << saved.all();
  const auto before = std::chrono::system_clock::now();
  auto applied = run(ws_, {"apply", "-auto-approve", "-no-color", "token.tfplan"});
  ASSERT_EQ(applied.exitCode, 0) << applied.all();

  // The script reached the API with the token (curl -f fails on a refusal) and saw its expiry.
  const auto expires = utcTime(readFile(fs::path(ws_.dir()) / "expires.txt"));
  ASSERT_TRUE(expires.has_value());
  EXPECT_GT(*expires, before + std::chrono::minutes(50));
  EXPECT_LT(*expires, std::chrono::system_clock::now() + std::chrono::minutes(61));
  bool called = false;
  for (const auto& r : sim_->requests()) called |= r.path == "/1.0/accounts" && r.status == 200;
  EXPECT_TRUE(called);

  const auto tokens = sim_->issuedTokens();
  ASSERT_FALSE(tokens.empty());
  LeakFinder finder(tokens);
  lookInPlan(finder, "token.tfplan");
  lookEverywhere(finder);
  EXPECT_TRUE(finder.found.empty()) << ::testing::PrintToString(finder.found);
}

// A token due during the run is renewed when Terraform asks, while a script still uses it.
TEST_F(EphemeralSecretsE2E, ATokenDueDuringTheRunIsRenewedWhenTerraformAsks) {
  sim_->setTokenExpiresIn(12);  // renewal asked for 10 s before expiry, 2 s into the run
  ws_.writeConfig(R"(
ephemeral "kestrane_access_token" "current" {}

resource "terraform_data" "slow" {
  provisioner "local-exec" {
    command     = "sleep 4 && test -n \"$TOKEN\""
    environment = { TOKEN = ephemeral.kestrane_access_token.current.access_token }
  }
}
)");
  auto applied = run(ws_, {"apply", "-auto-approve", "-no-color"});
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  const std::string log = readFile(tfLog_);
  EXPECT_NE(log.find("[DEBUG] Renewing Access Token"), std::string::npos);
  EXPECT_EQ(log.find("Error: "), std::string::npos);
}

}  // namespace
}  // namespace e2e
