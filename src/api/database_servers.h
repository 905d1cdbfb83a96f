// Database servers: the record, its create/update options and the operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/databaseserverstatus/databaseserverstatus.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "api/servers.h"
#include "common/context.h"

namespace api {

// Declares what the API returns for a database server, what a caller sends to create or change
// one, and the functions that do so. DatabaseServer is filled from answers, DatabaseServerOptions
// is turned into request bodies, and a describe overload for each lists its members with their
// JSON keys. A member added to either struct therefore needs an entry in the matching describe.
// Every operation takes the client and context explicitly and reports failure through its Result;
// all are [[nodiscard]], so a dropped result draws a compiler warning.
struct DatabaseServer : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(DatabaseServer)

  std::string ID{};
  std::string Name{};
  std::string Description{};
  databaseserverstatus::Enum Status{};
  std::string DatabaseEngine{};
  std::string DatabaseVersion{};
  std::string AdminUsername{};
  // The only field tagged secret() in describe; keep that tag when changing its entry.
  std::string AdminPassword{};
  std::string SnapshotsRetention{};
  std::string SnapshotsSchedule{};
  std::vector<std::string> AllowAccess{};
  // 0 is also the initial value, so the record alone cannot tell a returned 0 from a value that
  // was never filled in.
  std::uint8_t MaintenanceWeekday = 0;
  std::uint8_t MaintenanceHour = 0;
  bool Locked = false;
  std::optional<Time> CreatedAt{};
  std::optional<Time> DeletedAt{};
  std::optional<Time> UpdatedAt{};
  std::optional<Time> SnapshotsScheduleNextAt{};
  // Account, Zone and DatabaseServerType are each named like their type, hence the api:: prefix:
  // once declared, the bare name means the member.
  Ref<api::Account> Account;
  Ref<api::Zone> Zone;
  Ref<api::DatabaseServerType> DatabaseServerType;
  std::vector<api::CloudIP> CloudIPs;

  // Gives 0 when CreatedAt is absent, the same result as a creation time exactly at the Unix
  // epoch; test CreatedAt itself when the difference matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// The type_identity argument only selects the overload, so no DatabaseServer object is needed to
// obtain the description. Member pointers tie each entry to its field, and the second string is
// the JSON key, for example cloud_ips for CloudIPs.
constexpr auto describe(std::type_identity<DatabaseServer>) {
  using D = DatabaseServer;
  return record(
      "DatabaseServer", embed<ResourceRef>("ResourceRef"), field("ID", "id", &D::ID),
      field("Name", "name", &D::Name), field("Description", "description", &D::Description),
      field("Status", "status", &D::Status), field("DatabaseEngine", "database_engine", &D::DatabaseEngine),
      field("DatabaseVersion", "database_version", &D::DatabaseVersion),
      field("AdminUsername", "admin_username", &D::AdminUsername),
      field("AdminPassword", "admin_password", &D::AdminPassword).secret(),
      field("SnapshotsRetention", "snapshots_retention", &D::SnapshotsRetention),
      field("SnapshotsSchedule", "snapshots_schedule", &D::SnapshotsSchedule),
      field("AllowAccess", "allow_access", &D::AllowAccess),
      field("MaintenanceWeekday", "maintenance_weekday", &D::MaintenanceWeekday),
      field("MaintenanceHour", "maintenance_hour", &D::MaintenanceHour),
      field("Locked", "locked", &D::Locked), field("CreatedAt", "created_at", &D::CreatedAt),
      field("DeletedAt", "deleted_at", &D::DeletedAt), field("UpdatedAt", "updated_at", &D::UpdatedAt),
      field("SnapshotsScheduleNextAt", "snapshots_schedule_next_at", &D::SnapshotsScheduleNextAt),
      field("Account", "account", &D::Account), field("Zone", "zone", &D::Zone),
      field("DatabaseServerType", "database_server_type", &D::DatabaseServerType),
      field("CloudIPs", "cloud_ips", &D::CloudIPs));
}
KX_RECORD_EXTERN(DatabaseServer)

// The request keys engine and version differ from the answer's database_engine
// and database_version.
struct DatabaseServerOptions {
  // Identifies the server to update and travels in the request path, not in the body: describe
  // gives it an empty key and tags it notSent().
  std::string ID{};
  // Optional members separate two cases: nullopt leaves the key out, while a set value is sent
  // even when empty, so a Name set to "" sends an empty name.
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  // The plain strings from here on and AllowAccess are tagged omitEmpty(), so an empty value
  // leaves the key out; an empty AllowAccess is not sent as [].
  std::string Engine{};
  std::string Version{};
  std::vector<std::string> AllowAccess{};
  std::string Snapshot{};
  std::string Zone{};
  // Sent as database_type, while the answer carries the type under database_server_type.
  std::string DatabaseType{};
  // Optional rather than a plain number so that 0 can be sent: a MaintenanceHour of 0 goes out as
  // 0, and only nullopt drops the key.
  std::optional<std::uint8_t> MaintenanceWeekday{};
  std::optional<std::uint8_t> MaintenanceHour{};
  std::optional<std::string> SnapshotsRetention{};
  std::optional<std::string> SnapshotsSchedule{};
};

// The tag follows the member's type: whenSet() goes with std::optional, omitEmpty() with plain
// strings and the list, and notSent() with ID. Changing a member's type means revisiting its tag.
constexpr auto describe(std::type_identity<DatabaseServerOptions>) {
  using O = DatabaseServerOptions;
  return record(
      "DatabaseServerOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
      field("Description", "description", &O::Description).whenSet(),
      field("Engine", "engine", &O::Engine).omitEmpty(), field("Version", "version", &O::Version).omitEmpty(),
      field("AllowAccess", "allow_access", &O::AllowAccess).omitEmpty(),
      field("Snapshot", "snapshot", &O::Snapshot).omitEmpty(), field("Zone", "zone", &O::Zone).omitEmpty(),
      field("DatabaseType", "database_type", &O::DatabaseType).omitEmpty(),
      field("MaintenanceWeekday", "maintenance_weekday", &O::MaintenanceWeekday).whenSet(),
      field("MaintenanceHour", "maintenance_hour", &O::MaintenanceHour).whenSet(),
      field("SnapshotsRetention", "snapshots_retention", &O::SnapshotsRetention).whenSet(),
      field("SnapshotsSchedule", "snapshots_schedule", &O::SnapshotsSchedule).whenSet());
}
KX_RECORD_EXTERN(DatabaseServerOptions)

[[nodiscard]] kx::Result<std::vector<api::DatabaseServer>> listDatabaseServers(const Client& client,
                                                                               const kx::Context& ctx);
[[nodiscard]] kx::Result<api::DatabaseServer> getDatabaseServer(const Client& client, const kx::Context& ctx,
                                                                std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseServer> createDatabaseServer(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   const api::DatabaseServerOptions& options);
// Takes its target from options.ID, the only place where the id is given.
[[nodiscard]] kx::Result<api::DatabaseServer> updateDatabaseServer(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   const api::DatabaseServerOptions& options);
[[nodiscard]] kx::Result<api::DatabaseServer> destroyDatabaseServer(const Client& client,
                                                                    const kx::Context& ctx,
                                                                    std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseServer> lockDatabaseServer(const Client& client, const kx::Context& ctx,
                                                                 std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseServer> unlockDatabaseServer(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseServer> resetDatabaseServerPassword(const Client& client,
                                                                          const kx::Context& ctx,
                                                                          std::string_view id);
[[nodiscard]] kx::Result<api::DatabaseServer> resizeDatabaseServer(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   std::string_view id,
                                                                   const api::ServerNewSize& newSize);
[[nodiscard]] kx::Result<api::DatabaseServer> resetDatabaseServer(const Client& client,
                                                                  const kx::Context& ctx,
                                                                  std::string_view id);

}  // namespace api
