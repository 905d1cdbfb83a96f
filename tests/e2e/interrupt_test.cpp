// Ctrl-C during a slow apply: Terraform asks the plug-in to stop, and the plug-in gives up at
// once, whether the cloud still holds its request or it is waiting for a settled state. The
// simulator's gate never opens during the run, so only the interrupt can end it.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tests/support/gate_clock.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class InterruptE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_REQUIRE_CLI();
    auto s = sim::Simulator::start({.clock = &gate_});
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    ws_.env["KESTRANE_API_URL"] = sim_->apiURL();
    ws_.env["KESTRANE_COFFRA_URL"] = sim_->storageURL();
    ws_.env["KESTRANE_CLIENT"] = "cli-dw8vk";
    ws_.env["KESTRANE_CLIENT_SECRET"] = "simsecretsimsecret";
  }
  // A held handler must finish before the simulator can stop.
  void TearDown() override { gate_.open(); }

  size_t countRequests(const std::string& method, const std::string& pathPrefix) const {
    size_t n = 0;
    for (const auto& r : sim_->requests()) n += r.method == method && r.path.starts_with(pathPrefix) ? 1 : 0;
    return n;
  }

  RunResult applyInterruptedWhen(const InterruptWhen& when) const {
    return ws_.runInterrupting({"apply", "-auto-approve", "-no-color"}, when);
  }

  kx::testing::GateClock gate_;
  std::unique_ptr<sim::Simulator> sim_;
  Workspace ws_;
};

TEST_F(InterruptE2E, CtrlCWhileTheCloudHoldsACreateEndsTheApply) {
  ASSERT_TRUE(sim_->addFault({.method = "POST", .pathPattern = "/1.0/config_maps", .delay = 1ms}));
  ws_.writeConfig(
      "resource \"kestrane_config_map\" \"held\" {\n  name = \"held\"\n  data = { k = \"{}\" }\n}\n");
  auto r = applyInterruptedWhen([&](const RunResult&) { return gate_.holding() > 0; });
  EXPECT_EQ(r.exitCode, 1) << r.all();
  EXPECT_NE(r.all().find("Interrupt received"), std::string::npos) << r.all();
  EXPECT_NE(r.all().find("/1.0/config_maps\": context canceled"), std::string::npos) << r.all();
  // Terraform is done while the cloud still holds the request, and nothing repeated it.
  EXPECT_EQ(gate_.holding(), 1);
  EXPECT_EQ(countRequests("POST", "/1.0/config_maps"), 0u);
}

TEST_F(InterruptE2E, CtrlCWhileWaitingForANewServerEndsTheApplyAndKeepsTheServer) {
  sim_->setStateDelay(1h);
  // The plug-in's own log says when the create has its answer and the wait has begun.
  ws_.env["TF_LOG"] = "INFO";
  ws_.writeConfig(
      "resource \"kestrane_server\" \"slow\" {\n  image = \"img-3ikco\"\n  type = \"1gb.ssd\"\n}\n");
  auto r = applyInterruptedWhen(
      [](const RunResult& soFar) { return soFar.err.find("to become available") != std::string::npos; });
  EXPECT_EQ(r.exitCode, 1) << r.all();
  EXPECT_NE(r.all().find("Interrupt received"), std::string::npos) << r.all();
  EXPECT_NE(r.all().find("context canceled"), std::string::npos) << r.all();
  // The server the cloud made is in the state (tainted), not lost.
  auto list = ws_.run({"state", "list"});
  EXPECT_NE(list.out.find("kestrane_server.slow"), std::string::npos) << list.all();
  EXPECT_EQ(sim_->listIds("servers").size(), 1u);
}

}  // namespace
}  // namespace e2e
