#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/transport.h"
#include "sim/tls.h"
#include "tests/net/fake_http.h"
#include "tests/net/loopback_server.h"

namespace {

class TransportTLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = sim::makeSelfSigned();
    ASSERT_TRUE(made) << made.error().message();
    pair_ = std::move(*made);
    server_ = std::make_unique<httplib::SSLServer>(pair_.cert.get(), pair_.key.get());
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dir_ = std::filesystem::temp_directory_path() / ("kx-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    std::filesystem::remove_all(dir_);
  }

  std::string url(const std::string& path = "/") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  kx::Result<net::HttpResponse> get(const std::shared_ptr<const net::HttpClient>& transport,
                                    const std::string& path = "/") const {
    return transport->send(kx::Context::background(), testing_support::request("GET", url(path)));
  }
  void writeFile(const std::filesystem::path& p, const std::string& text) const { std::ofstream(p) << text; }

  // A transport made while `name` is set to `value`.
  static std::shared_ptr<const net::HttpClient> transportWith(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
    auto t = net::newTransport();
    ::unsetenv(name);
    return t;
  }

  sim::SelfSigned pair_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::filesystem::path dir_;
};

TEST_F(TransportTLSTest, VerifiesThePeerAgainstTheTrustedAnchorsOnly) {
  EXPECT_FALSE(get(net::defaultTransport()));
  net::TransportOptions options;
  options.caPEM = pair_.certificatePEM;
  auto trusted = get(net::newTransport(options));
  ASSERT_TRUE(trusted) << trusted.error().message();
  EXPECT_EQ(trusted->body, "secure");
}

// As other languages' standard libraries do: a bundle file, or a directory of certificates
// named by their subject hash.
TEST_F(TransportTLSTest, SSLCertFileAndDirectoryFromTheEnvironmentAreTrusted) {
  writeFile(dir_ / "ca.pem", pair_.certificatePEM);
  char hashed[16];
  std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(pair_.cert.get()));
  std::filesystem::create_directories(dir_ / "certs");
  writeFile(dir_ / "certs" / hashed, pair_.certificatePEM);

  for (auto [name, value] : {std::pair<const char*, std::string>{"SSL_CERT_FILE", (dir_ / "ca.pem").string()},
                             {"SSL_CERT_DIR", (dir_ / "certs").string()}}) {
    auto resp = get(transportWith(name, value));
    ASSERT_TRUE(resp) << name << ": " << resp.error().message();
    EXPECT_EQ(resp->body, "secure");
  }
  // A file that holds another certificate trusts only that one.
  auto other = sim::makeSelfSigned();
  ASSERT_TRUE(other);
  writeFile(dir_ / "other.pem", other->certificatePEM);
  EXPECT_FALSE(get(transportWith("SSL_CERT_FILE", (dir_ / "other.pem").string())));
}

TEST_F(TransportTLSTest, ARedirectFromHTTPSToHTTPIsRefused) {
  testing_support::LoopbackServer plain;
  std::atomic<int> reached = 0;
  plain.server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    return httplib::Server::HandlerResponse::Handled;
  });
  plain.start();
  // The same host and port, only the scheme downgraded.
  const std::string downgraded = "http://127.0.0.1:" + std::to_string(port_) + "/";
  server_->Get("/down", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.has_param("other") ? plain.url("/") : downgraded, 302);
  });
  net::TransportOptions options;
  options.caPEM = pair_.certificatePEM;
  auto transport = net::newTransport(options);
  for (const auto& [path, target] :
       {std::pair<std::string, std::string>{"/down", downgraded}, {"/down?other=1", plain.url("/")}}) {
    auto resp = get(transport, path);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"" + url(path) + "\": redirect to \"" + target +
                                          "\" refused: a redirect from https to http is never followed");
  }
  EXPECT_EQ(reached, 0);
}

}  // namespace
