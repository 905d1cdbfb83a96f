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

class ZoneOperations {
 public:
  virtual ~ZoneOperations() = default;

  kx::Result<std::vector<api::Zone>> Zones(const kx::Context& ctx) const;
  kx::Result<api::Zone> Zone(const kx::Context& ctx, std::string_view id) const;
  // The first zone in API order whose handle equals `handle` byte for byte.
  kx::Result<api::Zone> ZoneByHandle(const kx::Context& ctx, std::string_view handle) const;

 protected:
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api

#include "api/records.h"
