/*
 * Instantiates the generic operation bodies for cloud IPs and their options.
 */
#include "api/cloud_ips.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::CloudIP, api::CloudIPOptions)
}  // namespace kestrane
