// A container of the Coffra object store, managed through its Swift API.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view coffraContainerTypeName = "kestrane_coffra_container";
tf::Resource resourceKestraneContainer();

}  // namespace kestrane
