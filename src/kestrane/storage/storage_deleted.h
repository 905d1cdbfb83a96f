// The object store's answer to a read of a container that may have gone.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "tf/resource_data.h"

namespace kestrane {

// An object-store 404 removes the resource; any other error becomes "MESSAGE ID: ERROR".
// API errors are not recognised here: only the object store's not-found answer counts.
std::optional<kx::Error> checkStorageDeleted(tf::ResourceData& d, const kx::Error& err,
                                             const std::string& message);

}  // namespace kestrane
