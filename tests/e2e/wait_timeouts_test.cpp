// Each wait keeps to the time-out its resource names and, when that runs out, ends with the
// waiter's own message: a short create time-out stops a slow create with the states it
// waited for, and a short delete time-out does not cut the unmap and detach waits that come
// before a destroy, which keep to the (undeclared, so default) update time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class WaitTimeoutsE2E : public SimTest {};

TEST_F(WaitTimeoutsE2E, ACreateTimeOutEndsWithTheWaitersMessage) {
  sim_->setStateDelay(1h);
  ws_.writeConfig(R"(resource "kestrane_load_balancer" "lb" {
  listener {
    protocol = "http"
    in       = 80
    out      = 8080
  }
  healthcheck {
    type = "tcp"
    port = 8080
  }
  timeouts {
    create = "14s"
  }
}
)");
  auto r = ws_.apply();
  EXPECT_EQ(r.exitCode, 1) << r.all();
  EXPECT_NE(r.all().find("timeout while waiting for state to become 'active' (last state: 'creating', "
                         "timeout: 14s)"),
            std::string::npos)
      << r.all();
  EXPECT_EQ(r.all().find("context deadline exceeded"), std::string::npos) << r.all();
  // The balancer exists: it stays in the state, marked for replacement.
  const auto lb = resourceValues(showJSON(ws_), "kestrane_load_balancer.lb");
  ASSERT_FALSE(lb.is_null());
  EXPECT_EQ(sim_->listIds("load_balancers"), std::vector<std::string>{lb["id"].get<std::string>()});
}

TEST_F(WaitTimeoutsE2E, UnmapAndDetachBeforeADestroyOutlastTheDeleteTimeOut) {
  ws_.writeConfig(R"(resource "kestrane_server" "s" {
  image = "img-3ikco"
  type  = "1gb.ssd"
}
resource "kestrane_volume" "v" {
  size   = 2048
  server = kestrane_server.s.id
  timeouts {
    delete = "2s"
  }
}
resource "kestrane_cloudip" "ip" {
  target = kestrane_server.s.interface
  timeouts {
    delete = "2s"
  }
}
)");
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  // Unmapping and detaching now take longer than the delete time-out.
  sim_->setStateDelay(4s);
  auto destroyed = ws_.destroy();
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_NE(destroyed.all().find("Destroy complete! Resources: 3 destroyed."), std::string::npos)
      << destroyed.all();
  EXPECT_TRUE(sim_->listIds("cloud_ips").empty());
}

}  // namespace
}  // namespace e2e
