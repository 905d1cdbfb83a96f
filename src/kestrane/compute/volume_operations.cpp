/*
 * Expands the generic operation bodies for api::Volume with its api::VolumeOptions.
 */
#include "api/volumes.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_INSTANTIATE(api::Volume, api::VolumeOptions)
}  // namespace kestrane
