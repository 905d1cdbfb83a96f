/*
 * Instantiates the generic resource operations for the API client's record and options.
 */
#include "api/api_clients.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::APIClient, api::APIClientOptions)
}  // namespace kestrane
