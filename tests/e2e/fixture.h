// A simulator per test and a workspace whose CLI runs are pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sim/sim.h"
#include "terraform_cli.h"

namespace e2e {

// Skips (outside CI) or fails (in CI) when no CLI is installed.
#define KX_REQUIRE_CLI()                                                         \
  do {                                                                           \
    if (::e2e::cliPath().empty()) {                                              \
      if (std::getenv("CI") != nullptr) FAIL() << "no Terraform-compatible CLI"; \
      GTEST_SKIP() << "no Terraform-compatible CLI (set KESTRANE_TF_CLI)";       \
    }                                                                            \
  } while (0)

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_REQUIRE_CLI();
    auto s = sim::Simulator::start({});
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    pointAt(ws_);
  }

  // The seeded API client on the active account.
  void pointAt(Workspace& ws) const {
    ws.env["KESTRANE_API_URL"] = sim_->apiURL();
    ws.env["KESTRANE_COFFRA_URL"] = sim_->storageURL();
    ws.env["KESTRANE_CLIENT"] = "cli-dw8vk";
    ws.env["KESTRANE_CLIENT_SECRET"] = "simsecretsimsecret";
  }

  size_t countRequests(const std::string& method, const std::string& pathPrefix) const {
    size_t n = 0;
    for (const auto& r : sim_->requests())
      if (r.method == method && r.path.rfind(pathPrefix, 0) == 0) ++n;
    return n;
  }

  std::unique_ptr<sim::Simulator> sim_;
  Workspace ws_;
};

}  // namespace e2e
