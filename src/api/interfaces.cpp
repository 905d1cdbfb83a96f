/*
 * Offers read access to network interfaces, listing them or fetching one by id through a
 * Collection constant, and includes the server header for the record's Server reference.
 */
#include "api/interfaces.h"

#include "api/collection.h"
#include "api/servers.h"

namespace api {

KX_RECORD_INSTANTIATE(Interface)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Interface)

namespace {

constexpr Collection<api::Interface> interfaces{"interfaces"};

}  // namespace

kx::Result<std::vector<api::Interface>> listInterfaces(const Client& client, const kx::Context& ctx) {
  return interfaces.list(client, ctx);
}

kx::Result<api::Interface> getInterface(const Client& client, const kx::Context& ctx, std::string_view id) {
  return interfaces.get(client, ctx, id);
}

}  // namespace api
