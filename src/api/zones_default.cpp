/*
 * Implements the zone operations as requests to the "zones" collection through core(); the look-up
 * by handle builds on the list.
 */
#include "api/zones_default.h"

#include "api/by_handle.h"
#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Zone)

static constexpr std::string_view kZoneCollection = "zones";

kx::Result<std::vector<api::Zone>> ZoneOperations::Zones(const kx::Context& ctx) const {
  return apiGetCollection<api::Zone>(ctx, core(), kZoneCollection);
}

kx::Result<api::Zone> ZoneOperations::Zone(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::Zone>(ctx, core(), joinPath({kZoneCollection, id}));
}

kx::Result<api::Zone> ZoneOperations::ZoneByHandle(const kx::Context& ctx, std::string_view handle) const {
  // Zones(ctx) runs on each call, so repeated look-ups are better served by keeping one list.
  return findByHandle(Zones(ctx), handle);
}

}  // namespace api
