// The provider names itself, and the CLI that runs it, on every request it makes.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/auth.h"
#include "kestrane/provider.h"
#include "kestrane/version.h"
#include "net/swift.h"
#include "sim/sim.h"
#include "tf/schema.h"
#include "tf/wire_schema.h"

namespace kestrane {
namespace {

// Header names are compared without case and the first match wins. A missing header gives "",
// which fails the comparison with the expected agent.
std::string headerOf(const sim::LoggedRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (net::equalsIgnoreCase(k, name)) return v;
  return "";
}

class UserAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = sim::Simulator::start({});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
  }
  // Every request the simulator saw, and each with the expected header.
  void expectAllNamed(const std::string& expected, std::initializer_list<std::string_view> prefixes) const {
    // One snapshot serves both loops, so the prefixes and the headers are checked against the same
    // requests.
    const auto requests = sim->requests();
    for (auto prefix : prefixes) {
      bool seen = false;
      for (const auto& r : requests) seen = seen || r.path.starts_with(prefix);
      // Without this check the header loop would pass with nothing to look at if a kind of request
      // were never sent.
      EXPECT_TRUE(seen) << "no request under " << prefix;
    }
    for (const auto& r : requests)
      EXPECT_EQ(headerOf(r, "User-Agent"), expected) << r.method << " " << r.path;
  }

  std::unique_ptr<sim::Simulator> sim;
};

TEST_F(UserAgentTest, ConfigureCarriesTheCLIVersionIntoTokenAndAPIRequests) {
  // Goes through the provider server, the route by which the CLI's version arrives, instead of
  // calling configureClient directly.
  auto server = tf::newProviderServer(provider());
  const tf::Type type = tf::impliedType(server->schemas().provider.block);
  // Both URLs point at the simulator, so token and API requests end up in one log.
  const auto config = tf::Value::objectOf(type, {{"apiclient", tf::Value::string("cli-dw8vk")},
                                                 {"apisecret", tf::Value::string("simsecretsimsecret")},
                                                 {"apiurl", tf::Value::string(sim->apiURL())},
                                                 {"coffra_url", tf::Value::string(sim->apiURL())}});
  const auto diags = server->configure("1.11.4", config);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  // The version given to configure has to reappear after "Terraform/": "1.11.4" becomes
  // "Terraform/1.11.4".
  expectAllNamed("terraform-provider-kestrane/" + std::string(providerVersion()) + " Terraform/1.11.4",
                 {"/token", "/1.0/"});
}

TEST_F(UserAgentTest, ObjectStoreRequestsAreNamedToo) {
  // With no CLI version to report, the agent falls back to "0.11+compatible" instead of ending in
  // a bare "Terraform/".
  const std::string agent = userAgent("");
  EXPECT_EQ(agent,
            "terraform-provider-kestrane/" + std::string(providerVersion()) + " Terraform/0.11+compatible");
  // The agent travels with the credentials, so the object store client has to receive it from
  // there as well.
  auto [client, diags] = configureClient(kx::Context::background(), {.apiclient = "cli-dw8vk",
                                                                     .apisecret = "simsecretsimsecret",
                                                                     .apiurl = sim->apiURL(),
                                                                     .coffra_url = sim->apiURL(),
                                                                     .userAgent = agent});
  // Checks both pointers before the call below goes through them.
  ASSERT_TRUE(client && client->CoffraClient);
  (void)client->CoffraClient->getContainer(kx::Context::background(), "absent");  // a 404 is still a request
  // "/v1/" covers the object store request; the other two prefixes come from configuring.
  expectAllNamed(agent, {"/token", "/1.0/", "/v1/"});
}

}  // namespace
}  // namespace kestrane
