// No secret reaches a log: one stack of every resource type, with every data source, is
// applied, updated and destroyed at TF_LOG=TRACE, INFO and WARN with marked secret values; each
// secret, and each simple encoding of it, is then looked for in the CLI's output, the CLI's own
// log file (Terraform core's lines with the provider's), the working folder and the simulator's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "fixture.h"
#include "harness.h"
#include "sim/sim.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A marker no run could print by chance.
std::string canary(const std::string& what) {
  static std::mt19937_64 random{std::random_device{}()};
  return "kxcanary" + what + std::to_string(random());
}

// The texts that give `secret` away: itself, JSON-escaped, and Base64-encoded alone or
// inside a longer text (the full groups of each of the three alignments; user data travels
// Base64-encoded as a whole, a Basic credential holds the secret after "id:").
std::vector<std::string> tellTales(const std::string& secret) {
  std::vector<std::string> out = {secret, kx::base64Encode(secret)};
  if (auto escaped = nlohmann::json(secret).dump(); escaped != "\"" + secret + "\"")
    out.push_back(escaped.substr(1, escaped.size() - 2));
  for (std::size_t shift = 0; shift < 3; ++shift) {
    const std::string rest = secret.substr(shift, (secret.size() - shift) / 3 * 3);
    out.push_back(kx::base64EncodeRaw(rest));
  }
  return out;
}

// `marker` is the canary inside `value` (all of it, for the cloud's secrets): a multi-line value
// may show up cut into lines.
struct Secret {
  std::string name, value, marker;
};

// The lines of `text` that give a secret away, as "<secret>: <line>".
std::vector<std::string> leaks(const std::string& text, const std::vector<Secret>& secrets) {
  std::vector<std::string> found;
  for (const auto& s : secrets) {
    auto tales = tellTales(s.value);
    for (auto& t : tellTales(s.marker)) tales.push_back(std::move(t));
    for (const auto& tale : tales) {
      const auto at = text.find(tale);
      if (at == std::string::npos) continue;
      const auto begin = text.rfind('\n', at), end = text.find('\n', at);
      const auto from = begin == std::string::npos ? 0 : begin + 1;
      found.push_back(s.name + ": " + text.substr(from, std::min<std::size_t>(end - from, 400)));
      break;
    }
  }
  return found;
}

// What the stack is configured with; the update changes each.
struct Values {
  std::string userData, userDataEncoded, syncKey, keyPEM, apiClientName;
};

std::string stack(const Values& v) {
  const auto quoted = [](const std::string& s) { return nlohmann::json(s).dump(); };
  return R"(
resource "kestrane_server_group" "canary" {
  name = "canary"
}
resource "kestrane_server" "web" {
  name          = "web"
  image         = data.kestrane_image.debian.id
  type          = data.kestrane_server_type.small.id
  user_data     = )" +
         quoted(v.userData) + R"(
}
resource "kestrane_server" "encoded" {
  name             = "encoded"
  image            = data.kestrane_image.debian.id
  type             = data.kestrane_server_type.small.id
  user_data_base64 = )" +
         quoted(kx::base64Encode(v.userDataEncoded)) + R"(
}
resource "kestrane_volume" "data" {
  name            = "data"
  size            = 2048
  filesystem_type = "ext4"
  server          = kestrane_server.web.id
}
resource "kestrane_server_group_membership" "canary" {
  group   = kestrane_server_group.canary.id
  servers = [kestrane_server.web.id]
}
resource "kestrane_firewall_policy" "canary" {
  name         = "canary"
  server_group = kestrane_server_group.canary.id
}
resource "kestrane_firewall_rule" "ssh" {
  firewall_policy  = kestrane_firewall_policy.canary.id
  protocol         = "tcp"
  source           = "any"
  destination_port = "22"
}
resource "kestrane_load_balancer" "front" {
  name  = "front"
  nodes = [kestrane_server.web.id]
  certificate_pem         = "-----BEGIN CERTIFICATE-----\nMIIBfakecertificate\n-----END CERTIFICATE-----\n"
  certificate_private_key = )" +
         quoted(v.keyPEM) + R"(
  listener {
    protocol = "https"
    in       = 443
    out      = 8443
  }
  listener {
    protocol = "http"
    in       = 80
    out      = 8080
  }
  healthcheck {
    type = "tcp"
    port = 8080
  }
}
resource "kestrane_cloudip" "front" {
  name   = "front"
  target = kestrane_load_balancer.front.id
}
resource "kestrane_database_server" "orders" {
  name            = "orders"
  database_engine = "postgresql"
  database_type   = data.kestrane_database_type.small.id
  allow_access    = [kestrane_server_group.canary.id]
}
resource "kestrane_database_server" "restored" {
  name          = "restored"
  snapshot      = data.kestrane_database_snapshot.nightly.id
  database_type = data.kestrane_database_type.small.id
  allow_access  = [data.kestrane_server_group.web.id]
}
resource "kestrane_coffra_container" "files" {
  name               = "files"
  container_sync_to  = "//kestrane/coffra/acc-43ks4/files-copy"
  container_sync_key = )" +
         quoted(v.syncKey) + R"(
}
resource "kestrane_api_client" "ci" {
  provider = kestrane.program
  name     = ")" +
         v.apiClientName + R"("
}
resource "kestrane_config_map" "app" {
  provider = kestrane.program
  name     = "settings"
  data     = { web = jsonencode({ listen = 8080 }) }
}

data "kestrane_image" "debian" {
  name        = "^debian-.*-amd64$"
  official    = true
  most_recent = true
}
data "kestrane_server_type" "small" {
  handle = "^1gb\\.ssd$"
}
data "kestrane_server_group" "web" {
  name = "^web$"
}
data "kestrane_database_snapshot" "nightly" {
  name        = "^nightly$"
  most_recent = true
}
data "kestrane_database_type" "small" {
  name = "^Small$"
}
)";
}

class SecretsCanaryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_REQUIRE_CLI();
    simLog_ = ws_.dir() + "/sim.log";
    tfLog_ = ws_.dir() + "/terraform.log";
    auto s = sim::Simulator::start({.logFile = simLog_});
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    // A user logging in through an OAuth application, and an API client, all with marked secrets.
    const nlohmann::json seed = {
        {"applications", {{{"id", "app-cnry1"}, {"name", "Canary"}, {"_secret", appSecret_}}}},
        {"users",
         {{{"id", "usr-cnry1"},
           {"name", "Canary User"},
           {"email_address", "canary@example.com"},
           {"email_verified", true},
           {"_password", password_}}}},
        {"collaborations",
         {{{"id", "col-cnry1"},
           {"email", "canary@example.com"},
           {"role", "admin"},
           {"status", "accepted"},
           {"_account", "acc-43ks4"},
           {"_user", "usr-cnry1"}}}},
        {"api_clients",
         {{{"id", "cli-cnry1"},
           {"name", "Canary client"},
           {"permissions_group", "full"},
           {"revoked_at", nullptr},
           {"_account", "acc-43ks4"},
           {"_secret", apiSecret_}}}}};
    ASSERT_TRUE(sim_->seed(seed.dump()).has_value());
    ws_.env["KESTRANE_API_URL"] = sim_->apiURL();
    ws_.env["KESTRANE_COFFRA_URL"] = sim_->storageURL();
    ws_.env["TF_LOG"] = "TRACE";
    ws_.env["TF_LOG_PROVIDER"] = "TRACE";
    ws_.env["TF_LOG_PATH"] = tfLog_;
  }

  // The user's provider (through the OAuth application) and the API client's, aliased `program`.
  static std::string providers(const std::string& appSecret, const std::string& password,
                               const std::string& apiSecret) {
    return R"(
provider "kestrane" {
  apiclient = "app-cnry1"
  apisecret = ")" +
           appSecret + R"("
  username  = "canary@example.com"
  password  = ")" +
           password + R"("
  account   = "acc-43ks4"
}
provider "kestrane" {
  alias     = "program"
  apiclient = "cli-cnry1"
  apisecret = ")" +
           apiSecret + R"("
}
)";
  }

  void writeConfig(const Values& v) const {
    ws_.writeConfig(providers(appSecret_, password_, apiSecret_) + stack(v));
  }

  // TRACE for the CLI and the provider, or one level for both.
  void logAt(const std::string& level) {
    ws_.env["TF_LOG"] = level;
    if (level != "TRACE") ws_.env.erase("TF_LOG_PROVIDER");
  }

  // Looks for every secret in all that the runs printed and logged.
  void expectNoLeak(const std::vector<Secret>& secrets) const {
    const std::string tfLog = readFile(tfLog_);
    if (ws_.env.at("TF_LOG") == "TRACE") {
      ASSERT_NE(tfLog.find("Kestrane API Request Details"), std::string::npos)
          << "the provider traced nothing";
    }

    for (const auto& leak : leaks(tfLog, secrets)) ADD_FAILURE() << "in the TF_LOG_PATH log: " << leak;
    for (const auto& leak : leaks(printed_, secrets)) ADD_FAILURE() << "in the CLI's output: " << leak;

    // Everything else the runs left in the folder (crash logs, the simulator's log). The state and
    // its backup hold sensitive values in the clear by Terraform's design, as would plan files.
    for (const auto& entry : fs::recursive_directory_iterator(ws_.dir())) {
      const auto name = entry.path().filename().string();
      if (!entry.is_regular_file() || entry.path() == tfLog_ || name.starts_with("terraform.tfstate") ||
          name.ends_with(".tfplan") || name == "main.tf")
        continue;
      for (const auto& leak : leaks(readFile(entry.path()), secrets))
        ADD_FAILURE() << "in " << name << ": " << leak;
    }
    ASSERT_GT(fs::file_size(simLog_), 0u);

    // The simulator's request log, as its admin interface serves it.
    std::string requests;
    for (const auto& r : sim_->requests()) {
      requests += r.method + " " + r.path + "?" + r.query + "\n" + r.body + "\n";
      for (const auto& [name, value] : r.headers) requests += name + ": " + value + "\n";
    }
    ASSERT_NE(requests.find("POST /token/"), std::string::npos);
    for (const auto& leak : leaks(requests, secrets))
      ADD_FAILURE() << "in the simulator's request log: " << leak;
  }

  // Runs the CLI, keeping what it printed for the search.
  RunResult run(const std::vector<std::string>& args) {
    auto r = ws_.run(args);
    printed_ += r.all();
    return r;
  }

  const std::string appSecret_ = canary("appsecret"), password_ = canary("password"),
                    apiSecret_ = canary("apisecret");
  Workspace ws_;
  std::unique_ptr<sim::Simulator> sim_;
  std::string simLog_, tfLog_, printed_;
};

class SecretsCanaryAtLevelE2E : public SecretsCanaryE2E, public ::testing::WithParamInterface<std::string> {};

TEST_P(SecretsCanaryAtLevelE2E, NoSecretInAnyOutputOrLogThroughApplyUpdateAndDestroy) {
  logAt(GetParam());
  std::vector<Secret> secrets = {{"API secret", apiSecret_, apiSecret_},
                                 {"OAuth application secret", appSecret_, appSecret_},
                                 {"password", password_, password_}};
  // A set of marked values for the create, another for the update.
  const auto mark = [&](const std::string& name, const std::string& prefix, const std::string& suffix) {
    const std::string marker = canary(name);
    secrets.push_back({name, prefix + marker + suffix, marker});
    return secrets.back().value;
  };
  const auto values = [&](const std::string& apiClientName) {
    const std::string keyHead = "-----BEGIN PRIVATE KEY-----\n", keyTail = "\n-----END PRIVATE KEY-----\n";
    return Values{.userData = mark("userdata", "#cloud-config\npassword: ", "\n"),
                  .userDataEncoded = mark("encodeduserdata", "#cloud-config\npassword: ", "\n"),
                  .syncKey = mark("synckey", "", ""),
                  .keyPEM = mark("privatekey", keyHead, keyTail),
                  .apiClientName = apiClientName};
  };
  const Values first = values("ci"), second = values("ci-renamed");

  writeConfig(first);
  auto created = run({"apply", "-auto-approve", "-no-color"});
  ASSERT_EQ(created.exitCode, 0) << created.all();
  auto replan = run({"plan", "-detailed-exitcode", "-no-color"});
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();

  // The secrets the cloud made: the databases' admin passwords and the API client's secret.
  const auto show = showJSON(ws_);
  const auto generated = [&](const char* name, const char* address, const char* collection, const char* key) {
    const std::string id = resourceValues(show, address).value("id", "");
    auto object = sim_->object(collection, id);
    ASSERT_TRUE(object.has_value()) << address;
    const std::string value = object->value(key, "");
    secrets.push_back({name, value, value});
  };
  generated("database admin password", "kestrane_database_server.orders", "database_servers",
            "_admin_password");
  generated("database admin password", "kestrane_database_server.restored", "database_servers",
            "_admin_password");
  generated("API client secret", "kestrane_api_client.ci", "api_clients", "_secret");

  // Every secret travels again: new user data, sync key and private key, a renamed client.
  writeConfig(second);
  auto updated = run({"apply", "-auto-approve", "-no-color"});
  ASSERT_EQ(updated.exitCode, 0) << updated.all();
  const auto updatedShow = showJSON(ws_);
  for (const auto& [address, text] : {std::pair{"kestrane_server.web", second.userData},
                                      std::pair{"kestrane_server.encoded", second.userDataEncoded}}) {
    const std::string id = resourceValues(updatedShow, address).value("id", "");
    EXPECT_EQ(sim_->object("servers", id)->value("user_data", ""), kx::base64Encode(text))
        << "the user data reached the cloud";
  }
  replan = run({"plan", "-detailed-exitcode", "-no-color"});
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();
  auto destroyed = run({"destroy", "-auto-approve", "-no-color"});
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();

  for (const auto& token : sim_->issuedTokens()) secrets.push_back({"token", token, token});
  for (const auto& s : secrets) ASSERT_GE(s.value.size(), 12u) << s.name;

  // The search can fail: the cloud's secrets are in the state, where Terraform keeps them.
  EXPECT_FALSE(leaks(readFile(ws_.dir() + "/terraform.tfstate.backup"), secrets).empty());
  // Terraform core logs, at WARN and below, a value that the provider's state function changed
  // beside the configured one, unless the attribute is sensitive (user data, keys).
  EXPECT_NE(readFile(tfLog_).find("sensitive planned value does not match config value"), std::string::npos)
      << "the log holds none of the lines most likely to leak";
  expectNoLeak(secrets);
}

INSTANTIATE_TEST_SUITE_P(Levels, SecretsCanaryAtLevelE2E, ::testing::Values("TRACE", "INFO", "WARN"),
                         [](const auto& info) { return info.param; });

// Refused credentials: the diagnostics name the refusal, never the values sent.
TEST_F(SecretsCanaryE2E, RefusedCredentialsShowInNoDiagnosticOrLog) {
  const std::string wrongAppSecret = canary("wrongappsecret"), wrongPassword = canary("wrongpassword"),
                    wrongApiSecret = canary("wrongapisecret");
  const std::string resources = R"(
resource "kestrane_config_map" "user" {
  name = "user"
  data = {}
}
resource "kestrane_config_map" "program" {
  provider = kestrane.program
  name     = "program"
  data     = {}
}
)";
  struct Case {
    std::string name, appSecret, password, apiSecret, refusal;
  };
  for (const auto& c :
       {Case{"wrong password, wrong API secret", appSecret_, wrongPassword, wrongApiSecret, "invalid_grant"},
        Case{"wrong application secret", wrongAppSecret, password_, apiSecret_, "invalid_client"}}) {
    ws_.writeConfig(providers(c.appSecret, c.password, c.apiSecret) + resources);
    auto r = run({"plan", "-no-color"});
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.all();
    EXPECT_NE(r.all().find(c.refusal), std::string::npos) << c.name << "\n" << r.all();
  }
  EXPECT_TRUE(sim_->listIds("config_maps").empty());
  expectNoLeak({{"API secret", apiSecret_, apiSecret_},
                {"OAuth application secret", appSecret_, appSecret_},
                {"password", password_, password_},
                {"wrong API secret", wrongApiSecret, wrongApiSecret},
                {"wrong OAuth application secret", wrongAppSecret, wrongAppSecret},
                {"wrong password", wrongPassword, wrongPassword}});
}

}  // namespace
}  // namespace e2e
