#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "net/transport.h"
#include "sim/tls.h"
#include "tests/net/fake_http.h"

namespace {

TEST(TransportTLSTest, VerifiesThePeerAgainstTheTrustedAnchorsOnly) {
  auto pair = sim::makeSelfSigned();
  ASSERT_TRUE(pair) << pair.error().message();
  httplib::SSLServer server(pair->cert.get(), pair->key.get());
  server.Get(
      "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

  auto untrusted =
      net::defaultTransport()->send(kx::Context::background(), testing_support::request("GET", url));
  net::TransportOptions options;
  options.caPEM = pair->certificatePEM;
  auto trusted =
      net::newTransport(options)->send(kx::Context::background(), testing_support::request("GET", url));
  server.stop();
  thread.join();

  EXPECT_FALSE(untrusted);
  ASSERT_TRUE(trusted) << trusted.error().message();
  EXPECT_EQ(trusted->body, "secure");
}

}  // namespace
