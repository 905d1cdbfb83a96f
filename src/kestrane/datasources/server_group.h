// The kestrane_server_group data source: one server group found by name or description.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view serverGroupDataSourceTypeName = "kestrane_server_group";
tf::Resource dataSourceKestraneServerGroup();

}  // namespace kestrane
