/*
 * Implements listing, reading, updating, destroying, locking and unlocking of database snapshots
 * by forwarding to one constant Collection set up for database_snapshots. The caller's client and
 * context pass straight through, and the Result comes back untouched, errors included. Nothing is
 * stored here between calls.
 */
#include "api/database_snapshots.h"

#include "api/accounts.h"
#include "api/collection.h"

namespace api {

// Counterparts of the two KX_RECORD_EXTERN lines in the header; a type added there needs its line
// here as well.
KX_RECORD_INSTANTIATE(DatabaseSnapshot)
KX_RECORD_INSTANTIATE(DatabaseSnapshotOptions)

namespace {

constexpr Collection<api::DatabaseSnapshot> databaseSnapshots{"database_snapshots"};

}  // namespace

kx::Result<std::vector<api::DatabaseSnapshot>> listDatabaseSnapshots(const Client& client,
                                                                     const kx::Context& ctx) {
  return databaseSnapshots.list(client, ctx);
}

kx::Result<api::DatabaseSnapshot> getDatabaseSnapshot(const Client& client, const kx::Context& ctx,
                                                      std::string_view id) {
  return databaseSnapshots.get(client, ctx, id);
}

kx::Result<api::DatabaseSnapshot> updateDatabaseSnapshot(const Client& client, const kx::Context& ctx,
                                                         const api::DatabaseSnapshotOptions& options) {
  // No separate id is passed: the snapshot to change is identified by options.ID.
  return databaseSnapshots.update(client, ctx, options);
}

kx::Result<api::DatabaseSnapshot> destroyDatabaseSnapshot(const Client& client, const kx::Context& ctx,
                                                          std::string_view id) {
  return databaseSnapshots.destroy(client, ctx, id);
}

kx::Result<api::DatabaseSnapshot> lockDatabaseSnapshot(const Client& client, const kx::Context& ctx,
                                                       std::string_view id) {
  return databaseSnapshots.lock(client, ctx, id);
}

kx::Result<api::DatabaseSnapshot> unlockDatabaseSnapshot(const Client& client, const kx::Context& ctx,
                                                         std::string_view id) {
  return databaseSnapshots.unlock(client, ctx, id);
}

}  // namespace api
