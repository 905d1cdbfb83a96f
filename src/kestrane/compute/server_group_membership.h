// The server group membership resource: puts listed servers into a group without
// claiming the group's other members.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view serverGroupMembershipTypeName = "kestrane_server_group_membership";

tf::Resource resourceKestraneServerGroupMembership();

}  // namespace kestrane
