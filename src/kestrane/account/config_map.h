// The config map resource: a named set of keys whose values are JSON objects.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view configMapTypeName = "kestrane_config_map";

tf::Resource resourceKestraneConfigMap();

}  // namespace kestrane
