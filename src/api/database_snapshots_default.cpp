/*
 * Sends the requests behind DatabaseSnapshotOperations, one per method. The list goes to the bare
 * collection path, the rest to a path that joinPath builds from the collection name, the id and,
 * for locking and unlocking, an action segment. Answers come back as DatabaseSnapshot records
 * inside the Result, and core() provides what the request helpers need from the client.
 */
#include "api/database_snapshots_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(DatabaseSnapshot)
KX_RECORD_INSTANTIATE(DatabaseSnapshotOptions)

static constexpr std::string_view kDatabaseSnapshotCollection = "database_snapshots";

kx::Result<std::vector<api::DatabaseSnapshot>> DatabaseSnapshotOperations::DatabaseSnapshots(
    const kx::Context& ctx) const {
  return apiGetCollection<api::DatabaseSnapshot>(ctx, core(), kDatabaseSnapshotCollection);
}

kx::Result<api::DatabaseSnapshot> DatabaseSnapshotOperations::DatabaseSnapshot(const kx::Context& ctx,
                                                                               std::string_view id) const {
  return apiGet<api::DatabaseSnapshot>(ctx, core(), joinPath({kDatabaseSnapshotCollection, id}));
}

kx::Result<api::DatabaseSnapshot> DatabaseSnapshotOperations::UpdateDatabaseSnapshot(
    const kx::Context& ctx, const api::DatabaseSnapshotOptions& options) const {
  // options serves twice: its ID completes the path, and the object itself is handed over as the
  // body.
  return apiPut<api::DatabaseSnapshot>(ctx, core(), joinPath({kDatabaseSnapshotCollection, options.ID}),
                                       options);
}

kx::Result<api::DatabaseSnapshot> DatabaseSnapshotOperations::DestroyDatabaseSnapshot(
    const kx::Context& ctx, std::string_view id) const {
  return apiDelete<api::DatabaseSnapshot>(ctx, core(), joinPath({kDatabaseSnapshotCollection, id}));
}

kx::Result<api::DatabaseSnapshot> DatabaseSnapshotOperations::LockDatabaseSnapshot(
    const kx::Context& ctx, std::string_view id) const {
  // Lock and unlock differ only in the last segment: id "s1" gives database_snapshots, s1 and
  // lock_resource here.
  return apiPut<api::DatabaseSnapshot>(ctx, core(),
                                       joinPath({kDatabaseSnapshotCollection, id, "lock_resource"}));
}

kx::Result<api::DatabaseSnapshot> DatabaseSnapshotOperations::UnlockDatabaseSnapshot(
    const kx::Context& ctx, std::string_view id) const {
  return apiPut<api::DatabaseSnapshot>(ctx, core(),
                                       joinPath({kDatabaseSnapshotCollection, id, "unlock_resource"}));
}

}  // namespace api
