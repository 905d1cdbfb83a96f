// The generic operations of this family's collections, compiled once (see generic_operations.h).
#include "api/database_servers.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::DatabaseServer, api::DatabaseServerOptions)
}  // namespace kestrane
