// /1.0/server_types and /1.0/zones: read-only catalogues shared by every account.
#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// The handler keeps only the pointer, so `collection` must outlive the router; the routes below
// pass string literals, which do.
Handler lister(const char* collection) {
  return [collection](Call& c) {
    Json out = Json::array();
    for (const Json* o : c.state.all(collection)) out.push_back(*o);
    return ok(std::move(out));
  };
}

Handler reader(const char* collection, const char* resourceType) {
  return [collection, resourceType](Call& c) {
    // Uses find(), not owned(), so the acting account plays no part; an unknown id gives the
    // not-found reply for `resourceType`.
    const Json* o = c.state.find(collection, c.param("id"));
    return o == nullptr ? notFound(resourceType) : ok(*o);
  };
}

}  // namespace

void addServerTypeAndZoneRoutes(Router& router) {
  router.add("GET", "/1.0/server_types", lister("server_types"));
  router.add("GET", "/1.0/server_types/{id}", reader("server_types", "server_type"));
  router.add("GET", "/1.0/zones", lister("zones"));
  router.add("GET", "/1.0/zones/{id}", reader("zones", "zone"));
}

}  // namespace sim
