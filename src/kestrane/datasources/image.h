// The kestrane_image data source: one machine image found by its properties.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view imageDataSourceTypeName = "kestrane_image";
tf::Resource dataSourceKestraneImage();

}  // namespace kestrane
