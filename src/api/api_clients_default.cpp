/*
 * Implements the API client operations as methods that map each call to one HTTP request. Listing
 * and creating address the collection itself, and the rest append an id to its path. The object's
 * core() carries the request and the context is passed through unchanged.
 */
#include "api/api_clients_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(APIClient)
KX_RECORD_INSTANTIATE(APIClientOptions)

static constexpr std::string_view kAPIClientCollection = "api_clients";

kx::Result<std::vector<api::APIClient>> APIClientOperations::APIClients(const kx::Context& ctx) const {
  return apiGetCollection<api::APIClient>(ctx, core(), kAPIClientCollection);
}

// The method name hides the record type within the class, hence the qualified api::APIClient.
kx::Result<api::APIClient> APIClientOperations::APIClient(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::APIClient>(ctx, core(), joinPath({kAPIClientCollection, id}));
}

kx::Result<api::APIClient> APIClientOperations::CreateAPIClient(const kx::Context& ctx,
                                                                const api::APIClientOptions& options) const {
  return apiPost<api::APIClient>(ctx, core(), kAPIClientCollection, options);
}

kx::Result<api::APIClient> APIClientOperations::UpdateAPIClient(const kx::Context& ctx,
                                                                const api::APIClientOptions& options) const {
  // Update takes its id from the options, which do not send it in the body.
  return apiPut<api::APIClient>(ctx, core(), joinPath({kAPIClientCollection, options.ID}), options);
}

kx::Result<api::APIClient> APIClientOperations::DestroyAPIClient(const kx::Context& ctx,
                                                                 std::string_view id) const {
  return apiDelete<api::APIClient>(ctx, core(), joinPath({kAPIClientCollection, id}));
}

// Despite the name, this posts to the client's "reset_secret" action, the same one
// resetSecretForAPIClient uses.
kx::Result<api::APIClient> APIClientOperations::ResetAPIClientPassword(const kx::Context& ctx,
                                                                       std::string_view id) const {
  return apiPost<api::APIClient>(ctx, core(), joinPath({kAPIClientCollection, id, "reset_secret"}));
}

}  // namespace api
