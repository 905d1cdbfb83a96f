// Constructors of the resource and data-source types the provider registers.
#pragma once

#include "tf/schema.h"

namespace kestrane {

tf::Resource resourceKestraneConfigMap();
tf::Resource resourceKestraneServer();
tf::Resource resourceKestraneVolume();

}  // namespace kestrane
