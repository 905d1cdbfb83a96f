// The generic operations of this family's collections, compiled once (see generic_operations.h).
#include "api/server_groups.h"
#include "api/servers.h"
#include "api/volumes.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::Server, api::ServerOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::ServerGroup, api::ServerGroupOptions)
KX_SAME_NAME_CHECK_INSTANTIATE(api::ServerGroup, api::ServerGroupOptions)
KX_GENERIC_OPERATIONS_INSTANTIATE(api::Volume, api::VolumeOptions)
}  // namespace kestrane
