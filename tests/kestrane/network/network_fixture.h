// The simulator fixture for the network resources: typed nested-block values, balancers
// and servers made straight through the API client.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/load_balancers.h"
#include "api/servers.h"
#include "tests/kestrane/volume_test_support.h"
#include "tf/schema_shape.h"

namespace kestrane::testing {

class NetworkFixture : public WaitingSimFixture {
 protected:
  // `loose` (objects and tuples as written) in the type the resource's schema gives `key`.
  static tf::Value typed(const tf::Resource& r, const std::string& key, const tf::Value& loose) {
    auto v = tf::shape::convertTo(loose, tf::shape::attributeType(r.schema.at(key)));
    EXPECT_TRUE(v.has_value()) << key << ": " << v.error().message();
    return v ? *v : tf::Value();
  }

  // An active balancer with one HTTP listener.
  std::string newBalancer() {
    api::LoadBalancerOptions o;
    o.Listeners = {{.Protocol = api::listenerprotocol::Enum::Http, .In = 80, .Out = 8080}};
    auto lb = api::createLoadBalancer(*client->APIClient, ctx, o);
    EXPECT_TRUE(lb.has_value()) << lb.error().message();
    return lb ? lb->ID : "";
  }

  std::string newServer() {
    auto s = api::createServer(*client->APIClient, ctx, {.Image = "img-3ikco", .ServerType = "typ-zx45f"});
    EXPECT_TRUE(s.has_value());
    return s ? s->ID : "";
  }
};

inline tf::Value object(std::map<std::string, tf::Value> attributes) {
  return tf::Value::object(std::move(attributes));
}
inline tf::Value tuple(std::vector<tf::Value> elements) { return tf::Value::tuple(std::move(elements)); }

}  // namespace kestrane::testing
