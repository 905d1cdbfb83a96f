// Zones and their look-up by handle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

struct Zone : ResourceRef {
  std::string ID{};
  std::string Handle{};
};

constexpr auto describe(std::type_identity<Zone>) {
  return record("Zone", embed<ResourceRef>("ResourceRef"), field("ID", "id", &Zone::ID),
                field("Handle", "handle", &Zone::Handle));
}
KX_RECORD_EXTERN(Zone)

[[nodiscard]] kx::Result<std::vector<api::Zone>> listZones(const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Zone> getZone(const Client& client, const kx::Context& ctx,
                                            std::string_view id);
// The first zone in API order whose handle equals `handle` byte for byte.
[[nodiscard]] kx::Result<api::Zone> getZoneByHandle(const Client& client, const kx::Context& ctx,
                                                    std::string_view handle);

}  // namespace api
