// The plug-in under the real CLI without a cloud: schema, validate and plan of the
// provider block, debug mode with reattachment, and the filesystem-mirror layout.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* kProviderBlock = R"(
variable "secret" {
  type    = string
  default = "from-a-variable"
}
provider "kestrane" {
  apiclient = "cli-dw8vk"
  apisecret = var.secret
  apiurl    = "http://127.0.0.1:9/"
}
)";

class SpineE2E : public ::testing::Test {
 protected:
  void SetUp() override { KX_REQUIRE_CLI(); }
  Workspace ws_;
};

TEST_F(SpineE2E, SchemaShowsTheSevenSettings) {
  ws_.writeConfig(kProviderBlock);
  auto r = ws_.run({"providers", "schema", "-json"});
  ASSERT_EQ(r.exitCode, 0) << r.all();
  auto schema = nlohmann::json::parse(r.out);
  const auto& attrs =
      schema["provider_schemas"][KESTRANE_PROVIDER_ADDRESS]["provider"]["block"]["attributes"];
  const std::map<std::string, std::string> descriptions = {
      {"account", "Kestrane Cloud Account to operate upon"},
      {"apiclient", "Kestrane Cloud API Client/OAuth Application ID"},
      {"apisecret", "Kestrane Cloud API Client/OAuth Application Secret"},
      {"apiurl", "Kestrane Cloud Api URL for selected Region"},
      {"coffra_url", "Kestrane Cloud Coffra URL for selected Region"},
      {"password", "Kestrane Cloud Password for User Name"},
      {"username", "Kestrane Cloud User Name"},
  };
  ASSERT_EQ(attrs.size(), descriptions.size()) << attrs.dump();
  for (const auto& [key, text] : descriptions) {
    EXPECT_EQ(attrs[key]["description"], text) << key;
    EXPECT_EQ(attrs[key].value("optional", false), true) << key;
    EXPECT_EQ(attrs[key].value("sensitive", false), key == "password" || key == "apisecret") << key;
  }
}

TEST_F(SpineE2E, ValidateAndPlanAProviderBlockWithoutResources) {
  ws_.writeConfig(kProviderBlock);
  ws_.env["KESTRANE_ACCOUNT"] = "acc-43ks4";
  auto v = ws_.run({"validate", "-no-color"});
  EXPECT_EQ(v.exitCode, 0) << v.all();
  // With nothing to manage the provider is never configured, so no cloud is needed.
  auto p = ws_.plan();
  EXPECT_EQ(p.exitCode, 0) << p.all();
}

TEST_F(SpineE2E, ValidateReportsCredentialShapeAtPlan) {
  ws_.writeConfig(R"(
provider "kestrane" {
  apiclient = "cli-dw8vk"
  password  = "should-not-be-here"
  apiurl    = "http://127.0.0.1:9/"
}
resource "kestrane_config_map" "m" { data = { a = "{}" } }
)");
  auto p = ws_.plan();
  EXPECT_EQ(p.exitCode, 1);
  EXPECT_NE(p.all().find("User Credentials should be blank with an API Client"), std::string::npos) << p.all();
}

TEST_F(SpineE2E, DebugModeServesTheCLIThroughReattach) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string bin = providerDir() + "/terraform-provider-kestrane";
    ::execl(bin.c_str(), bin.c_str(), "-debug", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string printed;
  char buf[4096];
  while (printed.find("TF_REATTACH_PROVIDERS='") == std::string::npos ||
         printed.find("'\n", printed.find("TF_REATTACH_PROVIDERS='") + 23) == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<size_t>(n));
  }
  auto start = printed.find("TF_REATTACH_PROVIDERS='");
  ASSERT_NE(start, std::string::npos) << printed;
  start += 23;
  std::string value = printed.substr(start, printed.find("'\n", start) - start);
  auto info = nlohmann::json::parse(value);
  EXPECT_EQ(info[KESTRANE_PROVIDER_ADDRESS]["Pid"], pid);
  EXPECT_EQ(info[KESTRANE_PROVIDER_ADDRESS]["Test"], true);

  ws_.writeConfig(kProviderBlock);
  ws_.env["TF_REATTACH_PROVIDERS"] = value;
  auto p = ws_.plan();
  EXPECT_EQ(p.exitCode, 0) << p.all();
  auto again = ws_.run({"providers", "schema", "-json"});
  EXPECT_EQ(again.exitCode, 0) << again.all();

  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(status)) << "debug mode ends on interrupt";
}

TEST_F(SpineE2E, FilesystemMirrorLayoutWorksWithInit) {
  fs::path mirror = fs::path(ws_.dir()) / "mirror" / KESTRANE_PROVIDER_ADDRESS / "0.1.0" / "linux_amd64";
  fs::create_directories(mirror);
  fs::copy_file(providerDir() + "/terraform-provider-kestrane", mirror / "terraform-provider-kestrane_v0.1.0");
  ws_.writeFile("cli.tfrc", "provider_installation {\n  filesystem_mirror {\n    path = \"" + ws_.dir() +
                                "/mirror\"\n  }\n}\n");
  ws_.writeFile("main.tf", std::string("terraform {\n  required_providers {\n    kestrane = {\n      source = \"") +
                               KESTRANE_PROVIDER_ADDRESS + "\"\n      version = \"0.1.0\"\n    }\n  }\n}\n" +
                               kProviderBlock);
  auto init = ws_.run({"init", "-no-color"});
  ASSERT_EQ(init.exitCode, 0) << init.all();
  auto p = ws_.plan();
  EXPECT_EQ(p.exitCode, 0) << p.all();
}

}  // namespace
}  // namespace e2e
