/*
 * Maps the group operations onto the generic request templates: GET to read, POST to create, PUT
 * to update and DELETE to destroy. Single groups are addressed through joinPath, the whole
 * collection by its bare name, and the client comes from core() on each call.
 */
#include "api/server_groups_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(ServerGroup)
KX_RECORD_INSTANTIATE(ServerGroupOptions)

static constexpr std::string_view kServerGroupCollection = "server_groups";

kx::Result<std::vector<api::ServerGroup>> ServerGroupOperations::ServerGroups(const kx::Context& ctx) const {
  return apiGetCollection<api::ServerGroup>(ctx, core(), kServerGroupCollection);
}

kx::Result<api::ServerGroup> ServerGroupOperations::ServerGroup(const kx::Context& ctx,
                                                                std::string_view id) const {
  return apiGet<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, id}));
}

kx::Result<api::ServerGroup> ServerGroupOperations::CreateServerGroup(
    const kx::Context& ctx, const api::ServerGroupOptions& options) const {
  // The overload with a body encodes the options first, so an encoding failure returns before any
  // request is sent.
  return apiPost<api::ServerGroup>(ctx, core(), kServerGroupCollection, options);
}

kx::Result<api::ServerGroup> ServerGroupOperations::UpdateServerGroup(
    const kx::Context& ctx, const api::ServerGroupOptions& options) const {
  // The id comes from the options, so options.ID must be filled: joinPath drops an empty part,
  // which would leave the path at server_groups.
  return apiPut<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, options.ID}), options);
}

kx::Result<api::ServerGroup> ServerGroupOperations::DestroyServerGroup(const kx::Context& ctx,
                                                                       std::string_view id) const {
  return apiDelete<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, id}));
}

}  // namespace api
