// Routes of the network collections: cloud IPs, load balancers, firewall policies and rules.
#include "sim/collections/compute_support.h"
#include "sim/collections/registry.h"

namespace sim {

void registerNetworkCollections(Router& router) {
  addCloudIPRoutes(router);
  addLoadBalancerRoutes(router);
  addFirewallRoutes(router);
}

}  // namespace sim
