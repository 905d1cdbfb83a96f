/*
 * Carries out the server calls through one constant Collection bound to servers. Listing, reading,
 * creating, updating, destroying and locking use the collection's own methods; resizing, the power
 * commands and the console activation are named actions on one server. Each call gets its client
 * and context from the caller and returns the collection's result unchanged.
 */
#include "api/servers.h"

#include "api/accounts.h"
#include "api/cloud_ips.h"
#include "api/collection.h"
#include "api/images.h"
#include "api/interfaces.h"
#include "api/server_groups.h"
#include "api/server_types.h"
#include "api/volumes.h"
#include "api/zones.h"

namespace api {

// Keep in step with the KX_RECORD_EXTERN lines in the header. The includes above complete each
// record type nested in Server, so a new nested type needs its header here as well.
KX_RECORD_INSTANTIATE(ServerConsole)
KX_RECORD_INSTANTIATE(Server)
KX_RECORD_INSTANTIATE(VolumeEntry)
KX_RECORD_INSTANTIATE(ServerOptions)
KX_RECORD_INSTANTIATE(ServerNewSize)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Server)

namespace {

// Being constexpr it holds no changing state, so all calls can share it.
constexpr Collection<api::Server> servers{"servers"};

}  // namespace

kx::Result<std::vector<api::Server>> listServers(const Client& client, const kx::Context& ctx) {
  return servers.list(client, ctx);
}

kx::Result<api::Server> getServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.get(client, ctx, id);
}

kx::Result<api::Server> createServer(const Client& client, const kx::Context& ctx,
                                     const api::ServerOptions& options) {
  return servers.create(client, ctx, options);
}

kx::Result<api::Server> updateServer(const Client& client, const kx::Context& ctx,
                                     const api::ServerOptions& options) {
  // The server is named by options.ID alone, so it must be filled before the call.
  return servers.update(client, ctx, options);
}

kx::Result<api::Server> destroyServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.destroy(client, ctx, id);
}

kx::Result<api::Server> lockServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.lock(client, ctx, id);
}

kx::Result<api::Server> unlockServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.unlock(client, ctx, id);
}

kx::Result<api::Server> resizeServer(const Client& client, const kx::Context& ctx, std::string_view id,
                                     const api::ServerNewSize& newSize) {
  // The only action here with a body: the new type travels as JSON beside the action name.
  return servers.action(client, ctx, id, "resize", newSize);
}

kx::Result<api::Server> startServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  // Actions without a body name only the server and the command. The word is part of the API, so a
  // misspelt one compiles and shows up only when the request is made.
  return servers.action(client, ctx, id, "start");
}

kx::Result<api::Server> stopServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.action(client, ctx, id, "stop");
}

kx::Result<api::Server> rebootServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.action(client, ctx, id, "reboot");
}

kx::Result<api::Server> resetServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.action(client, ctx, id, "reset");
}

kx::Result<api::Server> shutdownServer(const Client& client, const kx::Context& ctx, std::string_view id) {
  return servers.action(client, ctx, id, "shutdown");
}

kx::Result<api::Server> activateConsoleForServer(const Client& client, const kx::Context& ctx,
                                                 std::string_view id) {
  // Returns an ordinary Server; the console values are read from the fields it inherits from
  // ServerConsole.
  return servers.action(client, ctx, id, "activate_console");
}

}  // namespace api
