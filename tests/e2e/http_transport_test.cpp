// The HTTP transport through the real CLI: redirects never leave the request's origin,
// connection reuse is only for reads and only when asked, the trust store follows
// SSL_CERT_FILE, and a missing libcurl says what to install.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "fixture.h"
#include "tests/net/loopback_server.h"

namespace e2e {
namespace {

// One set of reads and writes for several tests: three instances give a plan several objects to
// read, and v reaches every map's data, so passing -var v=2 turns the next apply into updates
// without rewriting the file.
const char* kConfigMaps = R"(
resource "kestrane_config_map" "m" {
  count = 3
  name  = "keep-${count.index}"
  data  = { v = jsonencode({ v = var.v }) }
}
variable "v" { default = "1" }
)";

// The name is also the last segment of the object store path in the redirect cases, so the two
// must change together.
const char* kContainer = R"(
resource "kestrane_coffra_container" "box" {
  name = "redirected-box"
}
)";

class TransportE2E : public SimTest {};

// Answers anything, counting: what reaches it would have left the cloud's origin.
class Elsewhere {
 public:
  Elsewhere() {
    // The handler runs before routing and returns Handled, so any method and path is counted and
    // answered with 200 and no route has to be registered. It is set before start(), so no request
    // can slip past the count.
    srv_.server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      ++reached_;
      res.set_content("{}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
    srv_.start();
  }
  std::string url(const std::string& path) const { return srv_.url(path); }
  int reached() const { return reached_; }

 private:
  testing_support::LoopbackServer srv_;
  // Atomic because the server's threads increment it while the test thread reads it.
  std::atomic<int> reached_ = 0;
};

TEST_F(TransportE2E, RedirectsToAnotherPortAreRefusedAndNothingReachesIt) {
  struct Case {
    const char* what;
    const char* method;
    const char* path;  // the simulator's, also on the other port
    const char* config;
  };
  const Case cases[] = {
      {"token endpoint (client secret)", "POST", "/token/", kConfigMaps},
      {"API (token and body)", "POST", "/1.0/config_maps", kConfigMaps},
      {"object store (token)", "PUT", "/v1/acc-43ks4/redirected-box", kContainer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new listener for each case, so its count starts at 0.
    Elsewhere elsewhere;
    sim::FaultRule redirect;
    redirect.method = c.method;
    redirect.pathPattern = c.path;
    // A 307 keeps the method and the body, so a client that followed it would repeat the POST or
    // PUT in full, secret included.
    redirect.status = 307;
    redirect.count = 100;  // also the token request's second form, the secret in the body
    redirect.location = elsewhere.url(c.path);
    ASSERT_TRUE(sim_->addFault(redirect));
    ws_.writeConfig(c.config);
    auto applied = ws_.apply();
    EXPECT_NE(applied.exitCode, 0) << applied.all();
    EXPECT_NE(applied.all().find("redirect to \"" + elsewhere.url(c.path) + "\" refused: only a redirect to"),
              std::string::npos)
        << applied.all();
    // Terraform reports this when a provider returns unknown values after an apply; a refused
    // create has to end in its own error alone.
    EXPECT_EQ(applied.all().find("invalid result object"), std::string::npos) << applied.all();
    EXPECT_EQ(elsewhere.reached(), 0);
    // Must come before the destroy: the rule allows 100 uses and could still redirect the token
    // request that the destroy needs. The destroy then leaves an empty state for the next case's
    // configuration.
    sim_->clearFaults();
    auto destroyed = ws_.destroy();
    EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  }
}

// The simulator logs each request's client address and port, which one connection keeps.
TEST_F(TransportE2E, WithKeepAliveOnlyReadsShareConnections) {
  // Groups the logged methods by connection and empties the log, so each call covers only the
  // requests made since the previous one.
  auto connections = [this] {
    std::map<std::string, std::vector<std::string>> methods;
    for (const auto& r : sim_->requests()) methods[r.connection].push_back(r.method);
    sim_->clearRequests();
    return methods;
  };
  ws_.writeConfig(kConfigMaps);
  ws_.env["KESTRANE_HTTP_KEEPALIVE"] = "1";
  // In order: creates, updates through v=2, reads, deletes. The plan goes back to v=1 and so finds
  // changes, but without -detailed-exitcode it still exits 0.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"apply", "-auto-approve", "-no-color"},
                                             {"apply", "-auto-approve", "-no-color", "-var", "v=2"},
                                             {"plan", "-no-color"},
                                             {"destroy", "-auto-approve", "-no-color"}}) {
    auto r = ws_.run(args);
    ASSERT_EQ(r.exitCode, 0) << r.all();
  }
  std::size_t shared = 0;
  std::set<std::string> writes;
  for (const auto& [connection, methods] : connections()) {
    for (const auto& m : methods) {
      if (m == "GET" || m == "HEAD") continue;
      writes.insert(m);
      // A write must be alone on its connection: GET, GET, POST on one connection gives a size of
      // 3 and fails. Token requests are POSTs too and fall under the same rule.
      EXPECT_EQ(methods.size(), 1u) << m << " went over a connection that served " << methods.size();
    }
    if (methods.size() > 1) ++shared;
  }
  // Keeps the loop from passing for lack of writes: each kind must have been seen.
  EXPECT_EQ(writes, (std::set<std::string>{"POST", "PUT", "DELETE"}));
  EXPECT_GT(shared, 0u) << "no read reused a connection";

  ws_.env.erase("KESTRANE_HTTP_KEEPALIVE");
  ws_.writeConfig(kConfigMaps);
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  auto plan = ws_.plan();
  ASSERT_EQ(plan.exitCode, 0) << plan.all();
  // The log was emptied by the earlier call, so this sees only the apply and plan run without the
  // variable; here reads must not share either.
  for (const auto& [connection, methods] : connections())
    EXPECT_EQ(methods.size(), 1u) << "by default every request has its own connection";
}

TEST_F(TransportE2E, SSLCertFileTrustsAPrivateCertificateForTheAPITokenAndObjectStore) {
  auto tls = sim::Simulator::start({.tls = true});
  ASSERT_TRUE(tls.has_value()) << tls.error().message();
  ws_.env["KESTRANE_API_URL"] = (*tls)->apiURL();
  ws_.env["KESTRANE_COFFRA_URL"] = (*tls)->storageURL();
  ws_.writeConfig(std::string(kConfigMaps) + kContainer);
  // The failure before the certificate is supplied shows that the later success comes from
  // SSL_CERT_FILE.
  auto untrusted = ws_.plan();
  EXPECT_EQ(untrusted.exitCode, 1) << untrusted.all();

  ws_.writeFile("private-ca.pem", (*tls)->certificatePEM());
  ws_.env["SSL_CERT_FILE"] = ws_.dir() + "/private-ca.pem";
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  // One flag for each kind of endpoint, so a trust store applied to only some of them fails the
  // test. The PUT condition ties the last flag to the container's creation.
  bool token = false, api = false, store = false;
  for (const auto& r : (*tls)->requests()) {
    token |= r.path.starts_with("/token/");
    api |= r.path.starts_with("/1.0/config_maps");
    store |= r.path.starts_with("/v1/") && r.method == "PUT";
  }
  EXPECT_TRUE(token && api && store);
  auto destroyed = ws_.destroy();
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
}

TEST_F(TransportE2E, WithoutLibcurlTheErrorSaysWhatToInstall) {
  // The loader finds this file first and cannot load it.
  ws_.writeFile("libcurl.so.4", "not a library");
  // This path is searched before the system's default directories, so the test also works on a
  // machine that has libcurl.
  ws_.env["LD_LIBRARY_PATH"] = ws_.dir();
  ws_.writeConfig(kConfigMaps);
  auto plan = ws_.plan();
  EXPECT_EQ(plan.exitCode, 1) << plan.all();
  EXPECT_NE(plan.all().find("libcurl (libcurl.so.4) is not installed: install the libcurl4 package (Debian, "
                            "Ubuntu) or libcurl (Fedora, RHEL)"),
            std::string::npos)
      << plan.all();
}

}  // namespace
}  // namespace e2e
