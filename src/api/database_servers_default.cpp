/*
 * Turns each method of DatabaseServerOperations into one API request on the database_servers
 * collection. Paths start with the collection name, followed by the id and an action name where
 * the call needs them. core() supplies the client side, and the answer is read as a
 * DatabaseServer, or as a vector of them for the list. The methods keep no state of their own and
 * return the helper's Result unchanged.
 */
#include "api/database_servers_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(DatabaseServer)
KX_RECORD_INSTANTIATE(DatabaseServerOptions)

static constexpr std::string_view kDatabaseServerCollection = "database_servers";

kx::Result<std::vector<api::DatabaseServer>> DatabaseServerOperations::DatabaseServers(
    const kx::Context& ctx) const {
  return apiGetCollection<api::DatabaseServer>(ctx, core(), kDatabaseServerCollection);
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::DatabaseServer(const kx::Context& ctx,
                                                                         std::string_view id) const {
  // Inside the member function the bare name DatabaseServer finds this method first, so the
  // template argument has to be api::DatabaseServer.
  return apiGet<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, id}));
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::CreateDatabaseServer(
    const kx::Context& ctx, const api::DatabaseServerOptions& options) const {
  // Creation posts to the collection itself, as there is no id yet; options.ID takes no part in
  // the path.
  return apiPost<api::DatabaseServer>(ctx, core(), kDatabaseServerCollection, options);
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::UpdateDatabaseServer(
    const kx::Context& ctx, const api::DatabaseServerOptions& options) const {
  // options.ID completes the path and the options object is handed over as the body, so the ID has
  // to be set before the call.
  return apiPut<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, options.ID}), options);
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::DestroyDatabaseServer(const kx::Context& ctx,
                                                                                std::string_view id) const {
  return apiDelete<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, id}));
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::LockDatabaseServer(const kx::Context& ctx,
                                                                             std::string_view id) const {
  // Locking is a PUT with no body argument: id "db1" gives the segments database_servers, db1 and
  // lock_resource.
  return apiPut<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, id, "lock_resource"}));
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::UnlockDatabaseServer(const kx::Context& ctx,
                                                                               std::string_view id) const {
  return apiPut<api::DatabaseServer>(ctx, core(),
                                     joinPath({kDatabaseServerCollection, id, "unlock_resource"}));
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::ResetDatabaseServerPassword(
    const kx::Context& ctx, std::string_view id) const {
  // Password reset, resize and reset use POST, unlike lock and unlock, which use PUT.
  return apiPost<api::DatabaseServer>(ctx, core(),
                                      joinPath({kDatabaseServerCollection, id, "reset_password"}));
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::ResizeDatabaseServer(
    const kx::Context& ctx, std::string_view id, const api::ServerNewSize& newSize) const {
  return apiPost<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, id, "resize"}),
                                      newSize);
}

kx::Result<api::DatabaseServer> DatabaseServerOperations::ResetDatabaseServer(const kx::Context& ctx,
                                                                              std::string_view id) const {
  return apiPost<api::DatabaseServer>(ctx, core(), joinPath({kDatabaseServerCollection, id, "reset"}));
}

}  // namespace api
