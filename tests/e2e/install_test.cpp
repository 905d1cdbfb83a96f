// The release folder installed as users install it: `terraform init` from the folder as a
// filesystem mirror and, served by a plain static HTTPS server, as a network mirror; the lock
// file then locked for every platform, and the quickstart applied.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "common/base64.h"
#include "fixture.h"
#include "harness.h"
#include "sim/tls.h"
#include "tests/support/release_package.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::readFile;

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return {reinterpret_cast<char*>(digest), n};
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// The lock file's h1: hash of a platform's package, computed here as Terraform defines it: the
// SHA-256 of the sorted "<SHA-256 of each file>  <its name>" lines of the zip's contents.
std::string h1Hash(const std::string& platform) {
  const fs::path dir = fs::temp_directory_path() / ("kx-h1-" + platform + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  kx::testing::runTool({"unzip", "-q", kx::testing::releaseZip(platform).string(), "-d", dir.string()});
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).string());
  std::string summary;
  for (const auto& name : names) summary += hex(sha256(readFile(dir / name))) + "  " + name + "\n";
  fs::remove_all(dir);
  return "h1:" + kx::base64Encode(sha256(summary));
}

class InstallE2E : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const auto& platform : kx::testing::releasePlatforms()) KX_REQUIRE_RELEASE_PACKAGE(platform);
    fs::copy(fs::path(KX_SOURCE_DIR) / "examples/quickstart", ws_.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  void init() {
    auto init = ws_.run({"init", "-no-color"});
    ASSERT_EQ(init.exitCode, 0) << init.all();
    EXPECT_NE(init.out.find("Installed kestrane/kestrane v" + kx::testing::releaseVersion()),
              std::string::npos)
        << init.out;
  }

  // `terraform providers lock` for every platform, from the mirror `source` names: the lock
  // file then holds each platform's package hash.
  void lockEveryPlatform(const std::string& source) {
    std::vector<std::string> args{"providers", "lock", "-no-color", source};
    for (const auto& platform : kx::testing::releasePlatforms()) args.push_back("-platform=" + platform);
    auto lock = ws_.run(args);
    ASSERT_EQ(lock.exitCode, 0) << lock.all();
    const std::string lockFile = readFile(fs::path(ws_.dir()) / ".terraform.lock.hcl");
    for (const auto& platform : kx::testing::releasePlatforms())
      EXPECT_NE(lockFile.find('"' + h1Hash(platform) + '"'), std::string::npos)
          << "no hash of the " << platform << " package in\n"
          << lockFile;
  }

  // The quickstart applied with the installed plug-in: whatever it declares is made, and a
  // second plan finds nothing to change.
  void apply() {
    auto apply = ws_.apply();
    ASSERT_EQ(apply.exitCode, 0) << apply.all();
    const auto show = showJSON(ws_);
    ASSERT_TRUE(show.is_object()) << apply.all();
    const auto resources =
        show.value(nlohmann::json::json_pointer("/values/root_module/resources"), nlohmann::json());
    ASSERT_TRUE(resources.is_array() && !resources.empty()) << apply.all();
    for (const auto& r : resources)
      EXPECT_EQ(r.value("provider_name", ""), KESTRANE_PROVIDER_ADDRESS) << r.dump();
    auto replan = ws_.plan();
    EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();
  }
};

TEST_F(InstallE2E, FromTheReleaseFolderAsAFilesystemMirror) {
  const std::string folder = kx::testing::releaseDir().string();
  ws_.writeFile("cli.tfrc",
                "provider_installation {\n  filesystem_mirror {\n    path = \"" + folder + "\"\n  }\n}\n");
  init();
  lockEveryPlatform("-fs-mirror=" + folder);
  apply();
}

// Any static web server: files served from a folder, over HTTPS on loopback with a
// certificate of the test's.
class StaticHTTPS {
 public:
  StaticHTTPS(const sim::SelfSigned& cert, const fs::path& folder)
      : server_(cert.cert.get(), cert.key.get()) {
    server_.set_mount_point("/", folder.string());
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StaticHTTPS() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(InstallE2E, FromTheReleaseFolderServedAsANetworkMirror) {
  const fs::path served = fs::path(ws_.dir()) / "served";
  fs::copy(kx::testing::releaseDir(), served, fs::copy_options::recursive);
  auto cert = sim::makeSelfSigned();
  ASSERT_TRUE(cert.has_value()) << cert.error().message();
  StaticHTTPS server(*cert, served);
  ws_.writeFile("ca.pem", cert->certificatePEM);
  ws_.env["SSL_CERT_FILE"] = ws_.dir() + "/ca.pem";
  ws_.writeFile("cli.tfrc",
                "provider_installation {\n  network_mirror {\n    url = \"" + server.url() + "\"\n  }\n}\n");

  // The mirror states each package's zip hash: a package that does not match is refused.
  const fs::path versionFile = served / KESTRANE_PROVIDER_ADDRESS / (kx::testing::releaseVersion() + ".json");
  const std::string stated = readFile(versionFile);
  const std::string hash = kx::testing::releaseZipSHA256();
  ASSERT_EQ(hash.size(), 64u);
  ASSERT_NE(stated.find("\"zh:" + hash + "\""), std::string::npos) << stated;
  std::ofstream(versionFile, std::ios::binary)
      << std::regex_replace(stated, std::regex(hash), std::string(64, '0'));
  auto refused = ws_.run({"init", "-no-color"});
  EXPECT_NE(refused.exitCode, 0) << refused.all();
  EXPECT_NE(refused.all().find("checksum"), std::string::npos) << refused.all();

  std::ofstream(versionFile, std::ios::binary) << stated;
  init();
  lockEveryPlatform("-net-mirror=" + server.url());
  apply();
}

}  // namespace
}  // namespace e2e
