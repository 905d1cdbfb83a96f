/*
 * Instantiates the generic resource operations for the config map's record and options.
 */
#include "api/config_maps.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::ConfigMap, api::ConfigMapOptions)
}  // namespace kestrane
