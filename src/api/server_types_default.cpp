/*
 * Offers the same three reads of server types as methods: the list, one type by id and one by
 * handle. The client comes from core(), and the by-handle search builds on the list method.
 */
#include "api/server_types_default.h"

#include "api/by_handle.h"
#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(ServerType)

static constexpr std::string_view kServerTypeCollection = "server_types";

kx::Result<std::vector<api::ServerType>> ServerTypeOperations::ServerTypes(const kx::Context& ctx) const {
  return apiGetCollection<api::ServerType>(ctx, core(), kServerTypeCollection);
}

kx::Result<api::ServerType> ServerTypeOperations::ServerType(const kx::Context& ctx,
                                                             std::string_view id) const {
  return apiGet<api::ServerType>(ctx, core(), joinPath({kServerTypeCollection, id}));
}

kx::Result<api::ServerType> ServerTypeOperations::ServerTypeByHandle(const kx::Context& ctx,
                                                                     std::string_view handle) const {
  // Passes the whole result of ServerTypes on, so a failed list reaches findByHandle as an error.
  return findByHandle(ServerTypes(ctx), handle);
}

}  // namespace api
