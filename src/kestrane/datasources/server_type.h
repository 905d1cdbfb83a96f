// The kestrane_server_type data source: one server type (size) found by name or handle.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view serverTypeDataSourceTypeName = "kestrane_server_type";
tf::Resource dataSourceKestraneServerType();

}  // namespace kestrane
