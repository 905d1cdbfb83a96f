// Constructors of the resource and data-source types the provider registers.
#pragma once

#include "tf/schema.h"

namespace kestrane {

tf::Resource resourceKestraneConfigMap();

}  // namespace kestrane
