/*
 * Builds the read and lock handlers that collections share and adds them to the router. Each
 * handler fetches the object through Call::owned, turns a null into a 404 naming the resource
 * type, and otherwise answers with what the collection's render function returns.
 */
#include "sim/collections/standard_routes.h"

#include <fmt/format.h>

#include <string>

namespace sim {
namespace {

// One handler body serves both lock routes, with `locked` fixed at registration. It changes the
// stored object in place before rendering, so the answer shows the new value.
Handler setLock(std::string collection, std::string resourceType, Render render, bool locked) {
  return [collection, resourceType, render, locked](Call& c) -> Reply {
    Json* o = c.owned(collection, c.param("id"));
    if (o == nullptr) return notFound(resourceType);
    (*o)["locked"] = locked;
    return ok(render(c, *o));
  };
}

}  // namespace

// The handlers keep their own std::string copies, because they outlive this call and a string_view
// might not.
void addReadRoutes(Router& r, std::string_view collection, std::string_view resourceType, Render render) {
  r.add("GET", fmt::format("/1.0/{}", collection),
        [collection = std::string(collection), render](Call& c) { return c.listOf(collection, render); });
  r.add("GET", fmt::format("/1.0/{}/{{id}}", collection),
        [collection = std::string(collection), resourceType = std::string(resourceType), render](Call& c) {
          Json* o = c.owned(collection, c.param("id"));
          return o == nullptr ? notFound(resourceType) : ok(render(c, *o));
        });
}

void addLockRoutes(Router& r, std::string_view collection, std::string_view resourceType, Render render) {
  r.add("PUT", fmt::format("/1.0/{}/{{id}}/lock_resource", collection),
        setLock(std::string(collection), std::string(resourceType), render, true));
  r.add("PUT", fmt::format("/1.0/{}/{{id}}/unlock_resource", collection),
        setLock(std::string(collection), std::string(resourceType), render, false));
}

}  // namespace sim
