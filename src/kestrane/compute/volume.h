// The volume resource: a block-storage volume, optionally attached to a server.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view volumeTypeName = "kestrane_volume";

tf::Resource resourceKestraneVolume();

}  // namespace kestrane
