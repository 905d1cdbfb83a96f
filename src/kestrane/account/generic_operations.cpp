// The generic operations of this family's collections, compiled once (see generic_operations.h).
#include "api/api_clients.h"
#include "api/config_maps.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::APIClient, api::APIClientOptions)
KX_SAME_NAME_CHECK_INSTANTIATE(api::APIClient, api::APIClientOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::ConfigMap, api::ConfigMapOptions)
KX_SAME_NAME_CHECK_INSTANTIATE(api::ConfigMap, api::ConfigMapOptions)
}  // namespace kestrane
