// An in-process simulator with a configured provider client, and resource data built
// from attribute values the way the framework builds them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kestrane/config.h"
#include "sim/sim.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_shape.h"

namespace kestrane::testing {

// The seeded API client of the simulator's built-in account, pointed at `s`.
inline authd simCredentials(const sim::Simulator& s) {
  return {.apiclient = "cli-dw8vk",
          .apisecret = "simsecretsimsecret",
          .account = "acc-43ks4",
          .apiurl = s.apiURL(),
          .coffra_url = s.apiURL()};
}

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = sim::Simulator::start({});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
    auto [c, diags] = configureClient(kx::Context::background(), simCredentials(*sim));
    ASSERT_FALSE(diags.hasError()) << diags[0].summary << ": " << diags[0].detail;
    client = c;
    meta = client;
    sim->clearRequests();
  }

  // Requests of one method to paths starting with `prefix`.
  std::vector<sim::LoggedRequest> requestsTo(std::string_view method, std::string_view prefix) const {
    std::vector<sim::LoggedRequest> out;
    for (auto& r : sim->requests())
      if (r.method == method && r.path.starts_with(prefix)) out.push_back(r);
    return out;
  }

  std::unique_ptr<sim::Simulator> sim;
  std::shared_ptr<CompositeClient> client;
  tf::Meta meta;
  kx::Context ctx = kx::Context::background();
};

// Resource data of `resource` with prior state and current (planned) values.
class Data {
 public:
  Data(const tf::Resource& resource, std::map<std::string, tf::Value> prior,
       std::map<std::string, tf::Value> current, bool isNew)
      : resource_(resource), shape_(tf::makeResourceShape(resource_, false)) {
    const tf::Value priorValue =
        isNew ? tf::Value::null(shape_.type) : tf::Value::objectOf(shape_.type, prior);
    d_ = std::make_unique<tf::ResourceData>(
        tf::makeResourceData(shape_.schema, shape_.type, &resource_.timeouts, priorValue,
                             tf::Value::objectOf(shape_.type, current), isNew));
  }
  tf::ResourceData& operator*() { return *d_; }
  tf::ResourceData* operator->() { return d_.get(); }

 private:
  tf::Resource resource_;
  tf::ResourceShape shape_;
  std::unique_ptr<tf::ResourceData> d_;
};

inline tf::Value str(std::string s) { return tf::Value::string(std::move(s)); }
inline tf::Value strMap(std::map<std::string, std::string> m) {
  std::map<std::string, tf::Value> entries;
  for (auto& [k, v] : m) entries[k] = tf::Value::string(v);
  return tf::Value::map(tf::Type::string(), std::move(entries));
}

}  // namespace kestrane::testing
