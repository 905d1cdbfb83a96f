// An operation whose context is cancelled (Terraform's Stop, or its call going away) ends at
// once wherever it is: in a request the cloud has not answered, in a retry pause, or in a
// wait for a settled state. The gates never open, so only the cancellation can end them.
#include <gtest/gtest.h>

#include <thread>

#include "kestrane/account/config_map.h"
#include "kestrane/compute/server.h"
#include "sim_fixture.h"
#include "tests/support/gate_clock.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using testing::Data;
using testing::str;
using testing::strMap;

class CancellationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = sim::Simulator::start({.clock = &cloudGate});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
    auto [c, diags] =
        configureClient(kx::Context::background(), testing::simCredentials(*sim), &providerGate);
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
    meta = c;
  }
  // The simulator's handler threads may still be held: let them go before it stops.
  void TearDown() override { cloudGate.open(); }

  // Runs `operation` under a context that is cancelled once `gate` holds a sleep.
  tf::Diagnostics cancelWhenHeld(const kx::testing::GateClock& gate,
                                 const std::function<tf::Diagnostics(const kx::Context&)>& operation) {
    auto ctx = kx::Context::background().withCancel();
    std::thread canceller([&] {
      EXPECT_TRUE(gate.waitUntilHolding(1));
      ctx.cancel();
    });
    auto diags = operation(ctx);
    canceller.join();
    return diags;
  }

  size_t count(std::string_view method, std::string_view prefix) const {
    size_t n = 0;
    for (const auto& r : sim->requests()) n += r.method == method && r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }

  kx::testing::GateClock cloudGate;     // the simulator's fault delays
  kx::testing::GateClock providerGate;  // the provider's retry pauses and waits
  std::unique_ptr<sim::Simulator> sim;
  tf::Meta meta;
  tf::Resource configMap = resourceKestraneConfigMap();
};

TEST_F(CancellationTest, ARequestTheCloudHoldsEndsAtOnceAndIsNotRepeated) {
  ASSERT_TRUE(sim->addFault({.method = "POST", .pathPattern = "/1.0/config_maps", .delay = 1ms}));
  Data d(configMap, {}, {{"name", str("cfg")}, {"data", strMap({{"k", "{}"}})}}, true);
  auto diags =
      cancelWhenHeld(cloudGate, [&](const kx::Context& ctx) { return configMap.create(ctx, *d, meta); });
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Post \"" + sim->apiURL() + "1.0/config_maps\": context canceled");
  EXPECT_EQ(d->id(), "");
  // The cloud still holds the request, and nothing else reached it: no retry after the cancel.
  EXPECT_EQ(cloudGate.holding(), 1);
  EXPECT_EQ(count("POST", "/1.0/config_maps"), 0u);
}

TEST_F(CancellationTest, ARetryPauseEndsAtOnceWithTheCancellation) {
  ASSERT_TRUE(
      sim->addFault({.method = "POST", .pathPattern = "/1.0/config_maps", .status = 503, .body = "{}"}));
  Data d(configMap, {}, {{"name", str("cfg")}, {"data", strMap({{"k", "{}"}})}}, true);
  auto diags =
      cancelWhenHeld(providerGate, [&](const kx::Context& ctx) { return configMap.create(ctx, *d, meta); });
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Post \"" + sim->apiURL() + "1.0/config_maps\": context canceled");
  EXPECT_EQ(count("POST", "/1.0/config_maps"), 1u);
}

TEST_F(CancellationTest, AStateWaitEndsAtOnceAndKeepsTheNewIdentifier) {
  sim->setStateDelay(1h);
  tf::Resource server = resourceKestraneServer();
  Data d(server, {}, {{"image", str("img-3ikco")}, {"type", str("1gb.ssd")}}, true);
  auto diags =
      cancelWhenHeld(providerGate, [&](const kx::Context& ctx) { return server.create(ctx, *d, meta); });
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "context canceled");
  // Terraform records the half-made server (tainted) instead of losing it.
  EXPECT_TRUE(d->id().starts_with("srv-")) << d->id();
  EXPECT_EQ(count("GET", "/1.0/servers/"), 0u);
}

}  // namespace
}  // namespace kestrane
