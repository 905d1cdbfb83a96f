/*
 * Opens and renews the access-token ephemeral resource against a simulator, with token ages
 * measured on a fake clock. start() brings up the simulator, configures the provider on the same
 * clock and leaves the result in meta, which open() and renew() are then given. The lease carries
 * the renewal time from open() to later renewals, so the tests advance the clock and compare
 * renewAt. A test that leaves out start() runs unconfigured.
 */
#include "kestrane/account/access_token.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/time.h"
#include "kestrane/config.h"
#include "sim/sim.h"
#include "tests/kestrane/sim_fixture.h"
#include "tests/support/fake_clock.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_shape.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// The provider configured on a simulator whose tokens live `lifetime` seconds on a fake clock.
class AccessTokenTest : public ::testing::Test {
 protected:
  void start(int lifetime) {
    auto started = sim::Simulator::start({.tokenExpiresIn = lifetime, .clock = &clock});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
    auto [c, diags] = configureClient(ctx, testing::simCredentials(*sim), &clock);
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
    meta = c;
  }

  // Opens the resource; the result's attributes are read from `d`.
  tf::Diagnostics open(tf::EphemeralLease& lease) { return resource.open(ctx, d, meta, lease); }

  // The log also holds token requests made while configuring, so compare two readings instead of
  // expecting an absolute number.
  size_t tokenRequests() const {
    return static_cast<size_t>(std::ranges::count_if(sim->requests(), [](const sim::LoggedRequest& r) {
      return r.method == "POST" && r.path == "/token/";
    }));
  }

  // start() gives its address to the simulator and the provider; declared first, it is destroyed
  // after sim and meta.
  kx::testing::FakeClock clock;
  std::unique_ptr<sim::Simulator> sim;
  tf::Meta meta;
  kx::Context ctx = kx::Context::background();
  // Keep resource, shape and d in this order: each initialiser reads the member before it.
  tf::EphemeralResource resource = ephemeralKestraneAccessToken();
  tf::ResourceShape shape = tf::makeEphemeralShape(resource);
  tf::ResourceData d = tf::makeResourceData(shape.schema, shape.type, nullptr, tf::Value::null(shape.type),
                                            tf::Value::objectOf(shape.type, {}), true);
};

TEST_F(AccessTokenTest, OpenHandsOutTheProvidersTokenAndRenewsItWhenDue) {
  start(60);
  const auto issuedAt = clock.now();
  tf::EphemeralLease lease;
  auto diags = open(lease);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  const auto tokens = sim->issuedTokens();
  EXPECT_NE(std::ranges::find(tokens, d.getString("access_token")), tokens.end());
  EXPECT_EQ(d.getString("token_type"), "Bearer");
  // The full lifetime counts here, issue time plus 60 s, cut to whole seconds; renewAt below comes
  // 10 s earlier.
  EXPECT_EQ(d.getString("expires_at"),
            api::formatTime(std::chrono::floor<std::chrono::seconds>(issuedAt + 60s)));
  EXPECT_EQ(d.getString("api_url"), sim->apiURL() + "1.0/");
  EXPECT_EQ(d.getString("coffra_url"), sim->storageURL() + "v1/acc-43ks4/");
  ASSERT_TRUE(lease.renewAt.has_value());
  EXPECT_EQ(*lease.renewAt, issuedAt + 50s);  // when the token source stops reusing it
  EXPECT_EQ(lease.privateData, "");           // nothing of the token goes there

  // Asked early, the renewal keeps the token and its time; asked on time, it takes a new one.
  const size_t before = tokenRequests();
  clock.advance(20s);
  ASSERT_FALSE(resource.renew(ctx, meta, lease).hasError());
  EXPECT_EQ(tokenRequests(), before);
  EXPECT_EQ(*lease.renewAt, issuedAt + 50s);
  // 20 s + 30 s reaches exactly 50 s, which already counts as due. The new token is issued at 50
  // s, so its renewal falls at 50 + 60 - 10 = 100 s.
  clock.advance(30s);
  ASSERT_FALSE(resource.renew(ctx, meta, lease).hasError());
  EXPECT_EQ(tokenRequests(), before + 1);
  EXPECT_EQ(*lease.renewAt, issuedAt + 100s);
}

TEST_F(AccessTokenTest, ATokenWithoutLifetimeHasNoExpiryAndIsNeverRenewed) {
  start(0);
  tf::EphemeralLease lease;
  ASSERT_FALSE(open(lease).hasError());
  EXPECT_FALSE(d.getString("access_token").empty());
  // The attribute must be null, not a formatted time equal to the moment of issue.
  EXPECT_TRUE(d.impl().current.attr("expires_at")->isNull());
  EXPECT_FALSE(lease.renewAt.has_value());
}

// start() is not called, so meta is still as default-constructed: both calls must answer with
// diagnostics instead of using a client.
TEST_F(AccessTokenTest, AnUnconfiguredProviderIsAnError) {
  tf::EphemeralLease lease;
  EXPECT_TRUE(open(lease).hasError());
  EXPECT_TRUE(resource.renew(ctx, nullptr, lease).hasError());
}

}  // namespace
}  // namespace kestrane
