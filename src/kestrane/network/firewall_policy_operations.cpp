/*
 * Instantiates the generic operation bodies for firewall policies and their options.
 */
#include "api/firewall_policies.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::FirewallPolicy, api::FirewallPolicyOptions)
}  // namespace kestrane
