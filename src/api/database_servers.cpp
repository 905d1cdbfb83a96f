/*
 * Implements the database server operations as free functions over one constant Collection, which
 * is given the name database_servers. Each function passes the caller's client and context to that
 * Collection and returns its Result unchanged, so failures reach the caller as they came. No state
 * is kept here between calls. Lock and unlock have Collection methods of their own, while password
 * reset, resize and reset go through action() with the action's name.
 */
#include "api/database_servers.h"

#include "api/accounts.h"
#include "api/cloud_ips.h"
#include "api/collection.h"
#include "api/database_types.h"
#include "api/servers.h"
#include "api/zones.h"

namespace api {

// The header's KX_RECORD_EXTERN lines have their counterparts here, and KX_RECORD_SPECIAL_MEMBERS
// in the struct pairs with the DEFAULT line. The includes for accounts, zones, cloud IPs and
// database types come first because DatabaseServer refers to those types while its header does not
// include all of them itself.
KX_RECORD_INSTANTIATE(DatabaseServer)
KX_RECORD_INSTANTIATE(DatabaseServerOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(DatabaseServer)

namespace {

constexpr Collection<api::DatabaseServer> databaseServers{"database_servers"};

}  // namespace

kx::Result<std::vector<api::DatabaseServer>> listDatabaseServers(const Client& client,
                                                                 const kx::Context& ctx) {
  return databaseServers.list(client, ctx);
}

kx::Result<api::DatabaseServer> getDatabaseServer(const Client& client, const kx::Context& ctx,
                                                  std::string_view id) {
  return databaseServers.get(client, ctx, id);
}

kx::Result<api::DatabaseServer> createDatabaseServer(const Client& client, const kx::Context& ctx,
                                                     const api::DatabaseServerOptions& options) {
  return databaseServers.create(client, ctx, options);
}

kx::Result<api::DatabaseServer> updateDatabaseServer(const Client& client, const kx::Context& ctx,
                                                     const api::DatabaseServerOptions& options) {
  // There is no separate id parameter: the server to change is identified by options.ID, which
  // must be filled in before the call.
  return databaseServers.update(client, ctx, options);
}

kx::Result<api::DatabaseServer> destroyDatabaseServer(const Client& client, const kx::Context& ctx,
                                                      std::string_view id) {
  return databaseServers.destroy(client, ctx, id);
}

kx::Result<api::DatabaseServer> lockDatabaseServer(const Client& client, const kx::Context& ctx,
                                                   std::string_view id) {
  return databaseServers.lock(client, ctx, id);
}

kx::Result<api::DatabaseServer> unlockDatabaseServer(const Client& client, const kx::Context& ctx,
                                                     std::string_view id) {
  return databaseServers.unlock(client, ctx, id);
}

kx::Result<api::DatabaseServer> resetDatabaseServerPassword(const Client& client, const kx::Context& ctx,
                                                            std::string_view id) {
  return databaseServers.action(client, ctx, id, "reset_password");
}

kx::Result<api::DatabaseServer> resizeDatabaseServer(const Client& client, const kx::Context& ctx,
                                                     std::string_view id, const api::ServerNewSize& newSize) {
  // Of the three action() calls, only this one passes data beyond the action name.
  return databaseServers.action(client, ctx, id, "resize", newSize);
}

kx::Result<api::DatabaseServer> resetDatabaseServer(const Client& client, const kx::Context& ctx,
                                                    std::string_view id) {
  return databaseServers.action(client, ctx, id, "reset");
}

}  // namespace api
