/*
 * Binds the cloud IP operations to the path cloud_ips: each function passes its arguments to a
 * shared Collection verb, which builds the path, makes the request and yields a CloudIP, a list of
 * them or the error.
 */
#include "api/cloud_ips.h"

#include "api/accounts.h"
#include "api/collection.h"
#include "api/database_servers.h"
#include "api/interfaces.h"
#include "api/load_balancers.h"
#include "api/server_groups.h"
#include "api/servers.h"

namespace api {

// These lines answer the KX_RECORD_EXTERN lines of the header, one per record; a record added
// there needs its line here.
KX_RECORD_INSTANTIATE(PortTranslator)
KX_RECORD_INSTANTIATE(CloudIP)
KX_RECORD_INSTANTIATE(CloudIPOptions)
KX_RECORD_INSTANTIATE(CloudIPAttachment)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(CloudIP)

namespace {

constexpr Collection<api::CloudIP> cloudIps{"cloud_ips"};

}  // namespace

kx::Result<std::vector<api::CloudIP>> listCloudIPs(const Client& client, const kx::Context& ctx) {
  return cloudIps.list(client, ctx);
}

kx::Result<api::CloudIP> getCloudIP(const Client& client, const kx::Context& ctx, std::string_view id) {
  return cloudIps.get(client, ctx, id);
}

kx::Result<api::CloudIP> createCloudIP(const Client& client, const kx::Context& ctx,
                                       const api::CloudIPOptions& options) {
  return cloudIps.create(client, ctx, options);
}

// An options.ID of cip-1 gives PUT cloud_ips/cip-1.
kx::Result<api::CloudIP> updateCloudIP(const Client& client, const kx::Context& ctx,
                                       const api::CloudIPOptions& options) {
  return cloudIps.update(client, ctx, options);
}

kx::Result<api::CloudIP> destroyCloudIP(const Client& client, const kx::Context& ctx, std::string_view id) {
  return cloudIps.destroy(client, ctx, id);
}

// An id of cip-1 gives POST cloud_ips/cip-1/map, with the attachment as its JSON body.
kx::Result<api::CloudIP> mapCloudIP(const Client& client, const kx::Context& ctx, std::string_view id,
                                    const api::CloudIPAttachment& attachment) {
  return cloudIps.action(client, ctx, id, "map", attachment);
}

// Needs no target: the POST to cloud_ips/cip-1/unmap has an empty body.
kx::Result<api::CloudIP> unMapCloudIP(const Client& client, const kx::Context& ctx, std::string_view id) {
  return cloudIps.action(client, ctx, id, "unmap");
}

}  // namespace api
