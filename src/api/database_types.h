// Database server types (sizes of database servers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Models a database server type and declares the two calls that read such types, as a whole list
// or one by id. There is no options struct, since nothing here creates or changes a type. The
// describe overload maps each member to its JSON key, so the struct and that list must change
// together.
struct DatabaseServerType : ResourceRef {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::uint32_t RAM = 0;
  std::uint32_t DiskSize = 0;
  bool Default = false;
};

// Keys are spelled out rather than derived from the member names: DiskSize is disk_size and RAM is
// ram.
constexpr auto describe(std::type_identity<DatabaseServerType>) {
  using T = DatabaseServerType;
  return record("DatabaseServerType", embed<ResourceRef>("ResourceRef"), field("ID", "id", &T::ID),
                field("Name", "name", &T::Name), field("Description", "description", &T::Description),
                field("RAM", "ram", &T::RAM), field("DiskSize", "disk_size", &T::DiskSize),
                field("Default", "default", &T::Default));
}
KX_RECORD_EXTERN(DatabaseServerType)

[[nodiscard]] kx::Result<std::vector<api::DatabaseServerType>> listDatabaseServerTypes(
    const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::DatabaseServerType> getDatabaseServerType(const Client& client,
                                                                        const kx::Context& ctx,
                                                                        std::string_view id);

}  // namespace api
