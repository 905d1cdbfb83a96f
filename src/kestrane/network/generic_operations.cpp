// The generic operations of this family's collections, compiled once (see generic_operations.h).
#include "api/cloud_ips.h"
#include "api/firewall_policies.h"
#include "api/firewall_rules.h"
#include "api/load_balancers.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
// Each pair declared with an EXTERN macro in the firewall and load balancer sources needs its
// counterpart here. Only cloud IPs and firewall policies get the same-name check; a resource that
// starts using sameName needs that line too.
KX_GENERIC_OPERATIONS_INSTANTIATE(api::CloudIP, api::CloudIPOptions)
KX_SAME_NAME_CHECK_INSTANTIATE(api::CloudIP, api::CloudIPOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::FirewallPolicy, api::FirewallPolicyOptions)
KX_SAME_NAME_CHECK_INSTANTIATE(api::FirewallPolicy, api::FirewallPolicyOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::FirewallRule, api::FirewallRuleOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::LoadBalancer, api::LoadBalancerOptions)
}  // namespace kestrane
