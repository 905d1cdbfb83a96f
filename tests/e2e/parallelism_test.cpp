// Many slow creates at once: calls beyond what the plug-in runs at a time wait their turn
// instead of being refused.
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {
namespace {

class ParallelismE2E : public SimTest {};

TEST_F(ParallelismE2E, TwoHundredSlowCreatesAtParallelism256) {
  constexpr int kMaps = 200;
  // Every create is held for a while, so all of them are in flight together.
  ASSERT_TRUE(sim_->addFault({.method = "POST",
                              .pathPattern = "/1.0/config_maps",
                              .count = kMaps,
                              .delay = std::chrono::milliseconds(1500)}));
  ws_.writeConfig(R"(
resource "kestrane_config_map" "slow" {
  count = )" + std::to_string(kMaps) +
                  R"(
  name  = "slow-${count.index}"
  data  = { n = "{}" }
}
)");
  auto applied = ws_.apply({"-parallelism=256"});
  ASSERT_EQ(applied.exitCode, 0) << applied.all().substr(0, 4000);
  EXPECT_EQ(applied.all().find("Threadpool"), std::string::npos);
  EXPECT_EQ(sim_->listIds("config_maps").size(), static_cast<size_t>(kMaps));
  EXPECT_EQ(countRequests("POST", "/1.0/config_maps"), static_cast<size_t>(kMaps));

  auto replan = ws_.plan({"-parallelism=256"});
  EXPECT_EQ(replan.exitCode, 0) << replan.all().substr(0, 4000);
  auto destroyed = ws_.run({"destroy", "-auto-approve", "-no-color", "-parallelism=256"});
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all().substr(0, 4000);
  EXPECT_TRUE(sim_->listIds("config_maps").empty());
}

}  // namespace
}  // namespace e2e
