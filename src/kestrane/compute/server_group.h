// The server group resource: a named group of servers, cleared of its members before it
// is destroyed.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view serverGroupTypeName = "kestrane_server_group";

tf::Resource resourceKestraneServerGroup();

}  // namespace kestrane
