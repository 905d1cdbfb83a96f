// The release package installed as users install it: `terraform init` from a packed
// filesystem mirror and from a network mirror over HTTPS, then the quickstart applied.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "sim/tls.h"
#include "tests/support/release_package.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::readFile;

class InstallE2E : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    KX_REQUIRE_RELEASE_PACKAGE();
    fs::copy(fs::path(KX_SOURCE_DIR) / "examples/quickstart", ws_.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // init, then the quickstart applied with the installed plug-in: whatever it declares is
  // made, and a second plan finds nothing to change.
  void initAndApply() {
    auto init = ws_.run({"init", "-no-color"});
    ASSERT_EQ(init.exitCode, 0) << init.all();
    EXPECT_NE(init.out.find("Installed kestrane/kestrane v" + kx::testing::releaseVersion()),
              std::string::npos)
        << init.out;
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

TEST_F(InstallE2E, FromAPackedFilesystemMirror) {
  const fs::path mirror = fs::path(ws_.dir()) / "mirror";
  const fs::path package = mirror / KESTRANE_PROVIDER_ADDRESS;
  fs::create_directories(package);
  fs::copy_file(kx::testing::releaseZip(), package / kx::testing::releaseZipName());
  ws_.writeFile("cli.tfrc", "provider_installation {\n  filesystem_mirror {\n    path = \"" +
                                mirror.string() + "\"\n  }\n}\n");
  initAndApply();
}

// The network mirror protocol, served over HTTPS on loopback with a certificate of the test's.
class NetworkMirror {
 public:
  explicit NetworkMirror(const sim::SelfSigned& cert) : server_(cert.cert.get(), cert.key.get()) {
    const std::string base = "/" KESTRANE_PROVIDER_ADDRESS "/";
    const std::string version = kx::testing::releaseVersion();
    server_.Get(base + "index.json", [version](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"versions":{")" + version + R"(":{}}})", "application/json");
    });
    server_.Get(base + version + ".json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"archives":{"linux_amd64":{"url":")" + kx::testing::releaseZipName() +
                          R"(","hashes":["zh:)" + statedHash() + R"("]}}})",
                      "application/json");
    });
    server_.Get(base + kx::testing::releaseZipName(), [](const httplib::Request&, httplib::Response& res) {
      res.set_content(readFile(kx::testing::releaseZip()), "application/zip");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~NetworkMirror() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The zip's hash as the mirror states it.
  std::string statedHash() const {
    std::lock_guard lock(mu_);
    return statedHash_;
  }
  void stateHash(std::string hash) {
    std::lock_guard lock(mu_);
    statedHash_ = std::move(hash);
  }

 private:
  mutable std::mutex mu_;
  std::string statedHash_ = kx::testing::releaseZipSHA256();
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(InstallE2E, FromANetworkMirrorOverHTTPSCheckingItsHash) {
  auto cert = sim::makeSelfSigned();
  ASSERT_TRUE(cert.has_value()) << cert.error().message();
  NetworkMirror mirror(*cert);
  ws_.writeFile("ca.pem", cert->certificatePEM);
  ws_.env["SSL_CERT_FILE"] = ws_.dir() + "/ca.pem";
  ws_.writeFile("cli.tfrc",
                "provider_installation {\n  network_mirror {\n    url = \"" + mirror.url() + "\"\n  }\n}\n");
  const std::string hash = mirror.statedHash();
  ASSERT_EQ(hash.size(), 64u);

  // A package that does not match what the mirror states is refused. (The CLI checks the
  // mirror's hash but records only its own h1: hash in the lock file: the mirror is unsigned.)
  mirror.stateHash(std::string(64, '0'));
  auto refused = ws_.run({"init", "-no-color"});
  EXPECT_NE(refused.exitCode, 0) << refused.all();
  EXPECT_NE(refused.all().find("checksum"), std::string::npos) << refused.all();

  mirror.stateHash(hash);
  initAndApply();
}

}  // namespace
}  // namespace e2e
