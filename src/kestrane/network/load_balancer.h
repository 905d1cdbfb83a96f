// The load balancer resource: listeners, health check, nodes and certificate.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view loadBalancerTypeName = "kestrane_load_balancer";
tf::Resource resourceKestraneLoadBalancer();

}  // namespace kestrane
