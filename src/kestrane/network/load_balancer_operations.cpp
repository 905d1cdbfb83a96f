/*
 * Instantiates the generic operation bodies for load balancers and their options.
 */
#include "api/load_balancers.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::LoadBalancer, api::LoadBalancerOptions)
}  // namespace kestrane
