// The provider definition: configuration schema, resource and data-source registries,
// and the configure hook.
#pragma once

#include "tf/schema.h"

namespace kestrane {

// Built once per process; never changes afterwards.
tf::ProviderDefinition provider();

}  // namespace kestrane
