// A simulator on a fake clock, spoken to over plain HTTP with an API client's token.
// Asynchronous states move on when the test advances the clock, so nothing sleeps.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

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

namespace simtest {

using Json = nlohmann::json;
using namespace std::chrono_literals;

using FakeClock = kx::testing::FakeClock;

struct Answer {
  int status = 0;
  Json body;
};

class SimTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kStateDelay{20};

  void SetUp() override {
    sim::Options options;
    options.stateDelay = kStateDelay;
    options.clock = &clock_;
    auto started = sim::Simulator::start(options);
    ASSERT_THAT(started, kx::testing::IsOk());
    sim_ = std::move(*started);
    auto token = sim_->issueToken("cli-dw8vk");
    ASSERT_TRUE(token.has_value());
    token_ = *token;
    http_ = std::make_unique<httplib::Client>("127.0.0.1", sim_->port());
  }

  // One request; `body` is sent as JSON when given.
  Answer call(const std::string& method, const std::string& path,
              const std::optional<Json>& body = std::nullopt) {
    httplib::Headers headers{{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}};
    std::string text = body ? body->dump() : "";
    httplib::Result r = method == "GET"      ? http_->Get(path, headers)
                        : method == "DELETE" ? http_->Delete(path, headers)
                        : method == "PUT"    ? http_->Put(path, headers, text, "application/json")
                                             : http_->Post(path, headers, text, "application/json");
    if (!r) return Answer{-1, nullptr};
    return Answer{r->status, r->body.empty() ? Json(nullptr) : Json::parse(r->body, nullptr, false)};
  }
  Answer get(const std::string& path) { return call("GET", "/1.0/" + path); }
  Answer post(const std::string& path, const std::optional<Json>& body = std::nullopt) {
    return call("POST", "/1.0/" + path, body);
  }
  Answer put(const std::string& path, const std::optional<Json>& body = std::nullopt) {
    return call("PUT", "/1.0/" + path, body);
  }
  Answer del(const std::string& path) { return call("DELETE", "/1.0/" + path); }

  // Lets the asynchronous states move on.
  void settle(kx::Duration d = kStateDelay) { clock_.advance(d); }

  // A created object that has settled; fails the test on a non-2xx answer.
  Json make(const std::string& collection, const Json& body) {
    Answer a = post(collection, body);
    EXPECT_LT(a.status, 300) << a.body.dump();
    settle();
    return a.body;
  }
  Json makeServer() {
    return make("servers", Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"zone", "gb1-a"}});
  }

  FakeClock clock_{std::chrono::system_clock::now()};
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<httplib::Client> http_;
  std::string token_;
};

}  // namespace simtest
