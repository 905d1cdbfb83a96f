/*
 * Turns a failed object-store read into either a dropped resource or an error with context.
 */
#include "kestrane/storage/storage_deleted.h"

#include <fmt/format.h>

#include "net/swift.h"

namespace kestrane {

std::optional<kx::Error> checkStorageDeleted(tf::ResourceData& d, const kx::Error& err,
                                             const std::string& message) {
  if (err.find<net::SwiftNotFoundError>() != nullptr) {
    // Terraform treats an empty id as a gone resource.
    d.setId("");
    return std::nullopt;
  }
  return kx::Error(fmt::format("{} {}: {}", message, d.id(), err.message()));
}

}  // namespace kestrane
