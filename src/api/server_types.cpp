/*
 * Lists server types, fetches one by id and finds one by handle, the first two through a constant
 * Collection bound to server_types.
 */
#include "api/server_types.h"

#include "api/by_handle.h"
#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(ServerType)

namespace {

constexpr Collection<api::ServerType> serverTypes{"server_types"};

}  // namespace

kx::Result<std::vector<api::ServerType>> listServerTypes(const Client& client, const kx::Context& ctx) {
  return serverTypes.list(client, ctx);
}

kx::Result<api::ServerType> getServerType(const Client& client, const kx::Context& ctx, std::string_view id) {
  return serverTypes.get(client, ctx, id);
}

kx::Result<api::ServerType> getServerTypeByHandle(const Client& client, const kx::Context& ctx,
                                                  std::string_view handle) {
  // The list result goes on unopened, error included. Each look-up runs the full list call again.
  return findByHandle(listServerTypes(client, ctx), handle);
}

}  // namespace api
