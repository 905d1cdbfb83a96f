// The plug-in under each installed CLI, without a cloud: schema, validate and plan of the
// provider block, debug mode with reattachment, the plug-in run by hand, and the
// filesystem-mirror layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Configuring against this address would fail: a plan that passes never configured.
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

// The parameter is the path of the CLI under test, so each test below runs once for each path that
// availableCLIs() returns.
class SpineE2E : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    KX_REQUIRE_CLI();
    // Shared by all tests in the process: insert().second is true just the first time a path is
    // seen, so the version, which takes a child process to find out, is printed once for each CLI.
    static std::set<std::string> announced;
    if (announced.insert(GetParam()).second)
      std::fprintf(stderr, "[e2e] spine tests with %s\n", cliVersion().c_str());
  }
  // Declared before ws_, so it is constructed first and destroyed last, and the workspace lives
  // wholly within it.
  UsingCLI cli_{GetParam()};
  Workspace ws_;
};

TEST_P(SpineE2E, SchemaShowsTheSevenSettings) {
  ws_.writeConfig(kProviderBlock);
  auto r = ws_.run({"providers", "schema", "-json"});
  ASSERT_EQ(r.exitCode, 0) << r.all();
  auto schema = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(schema.is_discarded()) << r.out;
  // operator[] on the non-const document turns a missing step of the path into null, whose size is
  // 0, so a wrong address or layout fails the size check below.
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
  // Catches a setting the provider has but this list lacks, which the loop over the expected names
  // would pass over.
  ASSERT_EQ(attrs.size(), descriptions.size()) << attrs.dump();
  for (const auto& [key, text] : descriptions) {
    EXPECT_EQ(attrs[key]["description"], text) << key;
    EXPECT_EQ(attrs[key].value("optional", false), true) << key;
    // An absent flag counts as false, so this demands the mark on password and apisecret and
    // forbids it on the other five.
    EXPECT_EQ(attrs[key].value("sensitive", false), key == "password" || key == "apisecret") << key;
  }
}

TEST_P(SpineE2E, ValidateAndPlanAProviderBlockWithoutResources) {
  ws_.writeConfig(kProviderBlock);
  ws_.env["KESTRANE_ACCOUNT"] = "acc-43ks4";
  ws_.env["KESTRANE_COFFRA_URL"] = "http://127.0.0.1:9/";
  auto v = ws_.run({"validate", "-no-color"});
  EXPECT_EQ(v.exitCode, 0) << v.all();
  // With nothing to manage the provider is never configured, so no cloud is needed.
  auto p = ws_.plan();
  EXPECT_EQ(planOutcome(p), PlanOutcome::NoChanges) << p.all();
}

// A password next to an API client is refused when the provider is configured, wherever
// the password comes from.
TEST_P(SpineE2E, BlockAndEnvironmentValuesReachConfigure) {
  struct Case {
    const char* name;
    std::string block;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"from the block", "  apiclient = \"cli-dw8vk\"\n  password = \"not-with-a-client\"\n", {}},
      {"from the environment", "  apiclient = \"cli-dw8vk\"\n", {{"KESTRANE_PASSWORD", "not-with-a-client"}}},
      {"both from the environment",
       "",
       {{"KESTRANE_CLIENT", "cli-dw8vk"}, {"KESTRANE_PASSWORD", "not-with-a-client"}}},
  };
  for (const auto& c : cases) {
    // A fresh workspace for each case keeps one case's environment and main.tf out of the next.
    Workspace ws;
    ws.env = c.env;
    // The resource is what makes the plan configure the provider; with the provider block alone
    // nothing would be refused.
    ws.writeConfig("provider \"kestrane\" {\n" + c.block +
                   "  apiurl = \"http://127.0.0.1:9/\"\n}\nresource \"kestrane_config_map\" \"m\" {\n"
                   "  data = { a = \"{}\" }\n}\n");
    auto p = ws.plan();
    EXPECT_EQ(planOutcome(p), PlanOutcome::Failed) << c.name << "\n" << p.all();
    EXPECT_NE(p.all().find("User Credentials should be blank with an API Client"), std::string::npos)
        << c.name << "\n"
        << p.all();
  }
}

TEST_P(SpineE2E, RunByHandItSaysItIsAPluginAndExits1) {
  // runProgram drops an inherited variable that is also named here, so the cookie is empty even if
  // the calling environment sets it.
  auto r = runProgram({providerDir() + "/terraform-provider-kestrane"}, {{"TF_PLUGIN_MAGIC_COOKIE", ""}},
                      ws_.dir(), 30);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "This binary is a plugin. These are not meant to be executed directly.\n"
            "Please execute the program that consumes these plugins, which will\n"
            "load any plugins automatically\n");
}

// The debug-mode plug-in started by hand, printing its reattach instructions.
class DebugPlugin {
 public:
  // Forks the plug-in with its standard output on a pipe; standard error stays the test's own. If
  // the pipe can't be made, pid_ and out_ stay -1 and reattachValue() returns an empty string
  // after its ten seconds, since poll ignores a negative descriptor.
  DebugPlugin() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::string bin = providerDir() + "/terraform-provider-kestrane";
      ::execl(bin.c_str(), bin.c_str(), "-debug", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, read() returns 0 as soon as the plug-in has gone, so a
    // failed start ends the wait early.
    out_ = out[0];
  }
  ~DebugPlugin() {
    // Once interrupt() has reaped the process, its number may pass to another one, so it must not
    // be signalled again.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The TF_REATTACH_PROVIDERS value, once printed (10 s at most).
  std::string reattachValue() {
    const std::string key = "TF_REATTACH_PROVIDERS='";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches all the text so far on each pass, because a read may end anywhere: if it stops in
    // the middle of the value, the key is found but no closing quote and newline, so the loop
    // reads on.
    while (true) {
      if (auto start = printed_.find(key); start != std::string::npos) {
        start += key.size();
        if (auto end = printed_.find("'\n", start); end != std::string::npos)
          return printed_.substr(start, end - start);
      }
      // Worked out anew on each pass, so the ten seconds cover the whole wait and not each read.
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      printed_.append(buf, static_cast<size_t>(n));
    }
  }

  // Interrupts the plug-in; its wait status.
  int interrupt() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& printed() const { return printed_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string printed_;
  std::optional<int> status_;
};

TEST_P(SpineE2E, DebugModeServesTheCLIThroughReattach) {
  DebugPlugin plugin;
  std::string value = plugin.reattachValue();
  ASSERT_FALSE(value.empty()) << plugin.printed();
  auto info = nlohmann::json::parse(value, nullptr, false);
  ASSERT_FALSE(info.is_discarded()) << value;
  // exec keeps the process number, so the one fork() returned is the plug-in's own.
  EXPECT_EQ(info[KESTRANE_PROVIDER_ADDRESS]["Pid"], plugin.pid());
  EXPECT_EQ(info[KESTRANE_PROVIDER_ADDRESS]["Test"], true);
  EXPECT_EQ(info[KESTRANE_PROVIDER_ADDRESS]["Addr"]["Network"], "unix");

  ws_.writeConfig(kProviderBlock);
  ws_.env["TF_REATTACH_PROVIDERS"] = value;
  auto p = ws_.plan();
  EXPECT_EQ(planOutcome(p), PlanOutcome::NoChanges) << p.all();
  // The same process serves every later command.
  auto again = ws_.run({"providers", "schema", "-json"});
  EXPECT_EQ(again.exitCode, 0) << again.all();

  int status = plugin.interrupt();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "debug mode ends cleanly on interrupt";
}

TEST_P(SpineE2E, FilesystemMirrorLayoutWorksWithInitPluginDir) {
  const fs::path mirror = fs::path(ws_.dir()) / "plugins";
  // The version stands in the folder, the file name and the constraint in main.tf, and all three
  // must agree for init to pick the package.
  const fs::path package = mirror / KESTRANE_PROVIDER_ADDRESS / "0.1.0" / "linux_amd64";
  fs::create_directories(package);
  fs::copy_file(providerDir() + "/terraform-provider-kestrane",
                package / "terraform-provider-kestrane_v0.1.0");
  // No dev_overrides here: the provider must come from the mirror.
  ws_.writeFile("cli.tfrc", "");
  // writeConfig() would put its own terraform block first, without a version, so main.tf is
  // written whole here.
  ws_.writeFile("main.tf",
                std::string("terraform {\n  required_providers {\n    kestrane = {\n      source = \"") +
                    KESTRANE_PROVIDER_ADDRESS + "\"\n      version = \"0.1.0\"\n    }\n  }\n}\n" +
                    kProviderBlock);
  auto init = ws_.run({"init", "-no-color", "-plugin-dir=" + mirror.string()});
  ASSERT_EQ(init.exitCode, 0) << init.all();
  EXPECT_TRUE(fs::exists(fs::path(ws_.dir()) / ".terraform.lock.hcl"));
  auto p = ws_.plan();
  EXPECT_EQ(planOutcome(p), PlanOutcome::NoChanges) << p.all();
}

// Turns a CLI path into a test name, which GoogleTest wants non-empty and made of letters, digits
// and underscores: /opt/terraform-1.5 becomes terraform_1_5, and an empty path becomes none.
std::string cliName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "none" : fs::path(info.param).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EachCLI, SpineE2E, ::testing::ValuesIn(availableCLIs()), cliName);

}  // namespace
}  // namespace e2e
