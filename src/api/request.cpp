/*
 * Builds the path of a single API object from collection, escaped identifier and optional action,
 * failing when the identifier gives no usable path segment.
 */
#include "api/request.h"

#include <fmt/format.h>

#include "net/url.h"

namespace api {

kx::Result<std::string> memberPath(std::string_view collection, std::string_view id,
                                   std::string_view action) {
  auto segment = net::pathSegment(id);
  if (!segment)
    return kx::fail(fmt::format(
        "{}: the identifier {:?} names no object: an identifier is never empty, \".\" or \"..\"; check the "
        "resource's id (terraform state show), then remove it from the state (terraform state rm) and import "
        "the object by its identifier",
        collection, id));
  std::string path = fmt::format("{}/{}", collection, *segment);
  // The action is appended unescaped, unlike the identifier, so callers must pass text already fit
  // for a URL.
  if (!action.empty()) path += "/" + std::string(action);
  return path;
}

}  // namespace api
