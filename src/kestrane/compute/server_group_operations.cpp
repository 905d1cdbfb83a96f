#include "api/server_groups.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::ServerGroup, api::ServerGroupOptions)
}  // namespace kestrane
