// Database snapshots: the record, its update options and the operations (the
// API offers no way to create one directly).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/accounts.h"
#include "api/enums/databasesnapshotstatus/databasesnapshotstatus.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Describes database snapshots as the API returns them, the two properties a caller may change,
// and the calls on them. Answers fill DatabaseSnapshot; an update sends DatabaseSnapshotOptions,
// whose ID picks the snapshot. The describe overloads list the members with their JSON keys and
// must be kept in step with the structs. Client and context are passed to every operation, and
// failure comes back in the Result.
struct DatabaseSnapshot : ResourceRef {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  databasesnapshotstatus::Enum Status{};
  std::string DatabaseEngine{};
  std::string DatabaseVersion{};
  std::string Source{};
  std::string SourceTrigger{};  // plain text here, unlike an image's
  std::uint32_t Size = 0;
  // Times are optional so that a missing one, such as DeletedAt, differs from any real time.
  std::optional<Time> CreatedAt{};
  std::optional<Time> UpdatedAt{};
  std::optional<Time> DeletedAt{};
  bool Locked = false;
  // Holding the record by value needs the complete Account type, hence the include of
  // api/accounts.h; the api:: prefix keeps the type apart from the member of the same name.
  api::Account Account{};  // held by value: all empty when the answer has none

  // 0 stands for a missing CreatedAt; a time exactly at the Unix epoch would give the same number.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// The argument serves only to pick this overload, so no snapshot object is needed. Each entry
// pairs a member pointer with its JSON key, such as SourceTrigger with source_trigger.
constexpr auto describe(std::type_identity<DatabaseSnapshot>) {
  using S = DatabaseSnapshot;
  return record(
      "DatabaseSnapshot", embed<ResourceRef>("ResourceRef"), field("ID", "id", &S::ID),
      field("Name", "name", &S::Name), field("Description", "description", &S::Description),
      field("Status", "status", &S::Status), field("DatabaseEngine", "database_engine", &S::DatabaseEngine),
      field("DatabaseVersion", "database_version", &S::DatabaseVersion),
      field("Source", "source", &S::Source), field("SourceTrigger", "source_trigger", &S::SourceTrigger),
      field("Size", "size", &S::Size), field("CreatedAt", "created_at", &S::CreatedAt),
      field("UpdatedAt", "updated_at", &S::UpdatedAt), field("DeletedAt", "deleted_at", &S::DeletedAt),
      field("Locked", "locked", &S::Locked), field("Account", "account", &S::Account));
}
KX_RECORD_EXTERN(DatabaseSnapshot)

struct DatabaseSnapshotOptions {
  // notSent() in describe keeps the id out of the body; the update puts it in the path.
  std::string ID{};
  // nullopt leaves the key out and so says nothing about the name; a set but empty string is still
  // sent.
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
};

constexpr auto describe(std::type_identity<DatabaseSnapshotOptions>) {
  using O = DatabaseSnapshotOptions;
  return record("DatabaseSnapshotOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet());
}
KX_RECORD_EXTERN(DatabaseSnapshotOptions)

[[nodiscard]] kx::Result<std::vector<api::DatabaseSnapshot>> listDatabaseSnapshots(const Client& client,
                                                                                   const kx::Context& ctx);
[[nodiscard]] kx::Result<api::DatabaseSnapshot> getDatabaseSnapshot(const Client& client,
                                                                    const kx::Context& ctx,
                                                                    std::string_view id);
// Only name and description can go out with an update, whatever else DatabaseSnapshot holds.
[[nodiscard]] kx::Result<api::DatabaseSnapshot> updateDatabaseSnapshot(
    const Client& client, const kx::Context& ctx, const api::DatabaseSnapshotOptions& options);
[[nodiscard]] kx::Result<api::DatabaseSnapshot> destroyDatabaseSnapshot(const Client& client,
                                                                        const kx::Context& ctx,
                                                                        std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseSnapshot> lockDatabaseSnapshot(const Client& client,
                                                                     const kx::Context& ctx,
                                                                     std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseSnapshot> unlockDatabaseSnapshot(const Client& client,
                                                                       const kx::Context& ctx,
                                                                       std::string_view id);

}  // namespace api
