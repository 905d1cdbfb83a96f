// A simulator on a fake clock for the core tests, with helpers for raw HTTP requests
// and for tokens from the real token endpoint.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/context.h"
#include "sim/sim.h"
#include "tests/support/fake_clock.h"
#include "tests/support/result_matchers.h"

namespace simcore {

using Json = nlohmann::json;
using namespace std::chrono_literals;

using ManualClock = kx::testing::FakeClock;

inline Json parse(const std::string& body) { return Json::parse(body, nullptr, false); }

class CoreTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kStateDelay{50};

  void SetUp() override { startSim({}); }

  void startSim(sim::Options options) {
    options.stateDelay = kStateDelay;
    options.clock = &clock_;
    if (options.adminToken.empty()) options.adminToken = "admintoken-for-tests";
    auto started = sim::Simulator::start(options);
    ASSERT_THAT(started, kx::testing::IsOk());
    sim_ = std::move(*started);
    http_ = std::make_unique<httplib::Client>("127.0.0.1", sim_->port());
  }

  // A token of the seeded API client from the token endpoint.
  std::string clientToken() {
    auto r = http_->Post("/token/", {{"Authorization", basic("cli-dw8vk", "simsecretsimsecret")}},
                         "grant_type=client_credentials&scope=infrastructure+coffra",
                         "application/x-www-form-urlencoded");
    EXPECT_TRUE(r && r->status == 200);
    return r ? parse(r->body).value("access_token", "") : "";
  }

  // The answer of the password grant for the seeded user through the seeded application.
  Json userLogin(const std::string& password = "simpassword") {
    auto r = http_->Post("/token/", {{"Authorization", basic("app-kstrn", "k3strn4ppsecret")}},
                         "grant_type=password&username=user%40example.com&password=" + password,
                         "application/x-www-form-urlencoded");
    return r ? parse(r->body) : Json();
  }

  static std::string basic(const std::string& id, const std::string& secret) {
    std::string plain = id + ":" + secret;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
  }

  httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  ManualClock clock_{std::chrono::system_clock::now()};
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<httplib::Client> http_;
};

}  // namespace simcore
