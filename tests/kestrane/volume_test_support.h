// A simulator fixture whose waits run on a fake clock that jumps ahead instead of sleeping,
// plus the request-body helpers the server and volume tests share.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kestrane/sim_fixture.h"
#include "tests/support/fake_clock.h"

namespace kestrane::testing {

using JumpingClock = kx::testing::FakeClock;

class WaitingSimFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    auto composite = std::make_shared<CompositeClient>(*client);
    composite->Clock = &clock;
    client = composite;
    meta = composite;
  }

  // Bodies of the requests of one method to exactly `path`.
  std::vector<nlohmann::json> bodies(std::string_view method, std::string_view path) const {
    std::vector<nlohmann::json> out;
    for (auto& r : sim->requests())
      if (r.method == method && r.path == path)
        out.push_back(r.body.empty() ? nlohmann::json() : nlohmann::json::parse(r.body));
    return out;
  }

  // "METHOD path" of every request, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (auto& r : sim->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::string status(std::string_view collection, const std::string& id) const {
    return sim->object(collection, id).value_or(nlohmann::json::object()).value("status", "");
  }

  JumpingClock clock;
};

inline tf::Value boolean(bool b) { return tf::Value::boolean(b); }
inline tf::Value integer(int64_t n) { return tf::Value::number(n); }
inline tf::Value strSet(std::vector<std::string> items) {
  std::vector<tf::Value> values;
  for (auto& i : items) values.push_back(tf::Value::string(i));
  return tf::Value::set(tf::Type::string(), std::move(values));
}

}  // namespace kestrane::testing
