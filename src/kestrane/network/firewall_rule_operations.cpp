/*
 * Instantiates the generic operation bodies for firewall rules and their options.
 */
#include "api/firewall_rules.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::FirewallRule, api::FirewallRuleOptions)
}  // namespace kestrane
