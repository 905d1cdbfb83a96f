#include "api/servers.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::Server, api::ServerOptions)
}  // namespace kestrane
