// The cloud IP resource: a public address, optionally mapped onto a target.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view cloudIPTypeName = "kestrane_cloudip";
tf::Resource resourceKestraneCloudIP();

}  // namespace kestrane
