/*
 * Declares the firewall policy resource's type name and the function building it.
 */
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view firewallPolicyTypeName = "kestrane_firewall_policy";
tf::Resource resourceKestraneFirewallPolicy();

}  // namespace kestrane
