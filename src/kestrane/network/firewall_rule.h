/*
 * Declares the firewall rule resource's type name and the function building it.
 */
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view firewallRuleTypeName = "kestrane_firewall_rule";
tf::Resource resourceKestraneFirewallRule();

}  // namespace kestrane
