/*
 * Implements the API client calls as free functions over one constant Collection bound to the
 * "api_clients" path. Create and update send the caller's options, while the other single-client
 * calls need only an id.
 */
#include "api/api_clients.h"

#include "api/accounts.h"
#include "api/collection.h"

namespace api {

// accounts.h is included so that the Account behind the record's Ref is complete here.
KX_RECORD_INSTANTIATE(APIClient)
KX_RECORD_INSTANTIATE(APIClientOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(APIClient)

namespace {

constexpr Collection<api::APIClient> apiClients{"api_clients"};

}  // namespace

kx::Result<std::vector<api::APIClient>> listAPIClients(const Client& client, const kx::Context& ctx) {
  return apiClients.list(client, ctx);
}

kx::Result<api::APIClient> getAPIClient(const Client& client, const kx::Context& ctx, std::string_view id) {
  return apiClients.get(client, ctx, id);
}

// An ID set in the options has no effect on the body, because its description marks it as not
// sent.
kx::Result<api::APIClient> createAPIClient(const Client& client, const kx::Context& ctx,
                                           const api::APIClientOptions& options) {
  return apiClients.create(client, ctx, options);
}

// The client to change is identified by options.ID, so it must be filled in.
kx::Result<api::APIClient> updateAPIClient(const Client& client, const kx::Context& ctx,
                                           const api::APIClientOptions& options) {
  return apiClients.update(client, ctx, options);
}

kx::Result<api::APIClient> destroyAPIClient(const Client& client, const kx::Context& ctx,
                                            std::string_view id) {
  return apiClients.destroy(client, ctx, id);
}

kx::Result<api::APIClient> resetSecretForAPIClient(const Client& client, const kx::Context& ctx,
                                                   std::string_view id) {
  return apiClients.action(client, ctx, id, "reset_secret");
}

}  // namespace api
