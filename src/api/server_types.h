// Server types (sizes) and their look-up by handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/servertypestatus/servertypestatus.h"
#include "api/enums/storagetype/storagetype.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// One size of server on offer. It nests no other record, so it needs none of the special-member
// macros that Server uses.
struct ServerType : ResourceRef {
  std::string ID{};
  std::string Name{};
  // The empty braces value-initialise the enum, so a fresh record does not hold an indeterminate
  // status.
  servertypestatus::Enum Status{};
  // The numbers start at 0 because a plain integer member would otherwise be indeterminate in a
  // default-initialised record.
  std::uint32_t Cores = 0;
  std::uint32_t RAM = 0;
  // The text that getServerTypeByHandle compares; getServerType takes the ID instead.
  std::string Handle{};
  std::uint32_t DiskSize = 0;
  storagetype::Enum StorageType{};
};

constexpr auto describe(std::type_identity<ServerType>) {
  using T = ServerType;
  // Each field ties a member name and a JSON key to a member pointer. Only the pointer is bound to
  // the member by the language, so check both strings when renaming.
  return record("ServerType", embed<ResourceRef>("ResourceRef"), field("ID", "id", &T::ID),
                field("Name", "name", &T::Name), field("Status", "status", &T::Status),
                field("Cores", "cores", &T::Cores), field("RAM", "ram", &T::RAM),
                field("Handle", "handle", &T::Handle), field("DiskSize", "disk_size", &T::DiskSize),
                field("StorageType", "storage_type", &T::StorageType));
}
KX_RECORD_EXTERN(ServerType)

[[nodiscard]] kx::Result<std::vector<api::ServerType>> listServerTypes(const Client& client,
                                                                       const kx::Context& ctx);
[[nodiscard]] kx::Result<api::ServerType> getServerType(const Client& client, const kx::Context& ctx,
                                                        std::string_view id);
// The first type in API order whose handle equals `handle` byte for byte.
[[nodiscard]] kx::Result<api::ServerType> getServerTypeByHandle(const Client& client, const kx::Context& ctx,
                                                                std::string_view handle);

}  // namespace api
