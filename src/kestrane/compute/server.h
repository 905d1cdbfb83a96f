// The server resource: a cloud server booted from an image or a volume, waited on until it
// is up, resized in place and locked on request.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view serverTypeName = "kestrane_server";

tf::Resource resourceKestraneServer();

}  // namespace kestrane
