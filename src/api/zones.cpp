/*
 * Lists and reads zones through a constant Collection bound to "zones", and finds a zone by handle
 * by searching the list.
 */
#include "api/zones.h"

#include "api/by_handle.h"
#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(Zone)

namespace {

constexpr Collection<api::Zone> zones{"zones"};

}  // namespace

kx::Result<std::vector<api::Zone>> listZones(const Client& client, const kx::Context& ctx) {
  return zones.list(client, ctx);
}

kx::Result<api::Zone> getZone(const Client& client, const kx::Context& ctx, std::string_view id) {
  return zones.get(client, ctx, id);
}

kx::Result<api::Zone> getZoneByHandle(const Client& client, const kx::Context& ctx, std::string_view handle) {
  // Every look-up requests the list anew, and the list's result, error included, is passed
  // straight to findByHandle.
  return findByHandle(listZones(client, ctx), handle);
}

}  // namespace api
