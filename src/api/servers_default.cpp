/*
 * Maps server operations onto requests against the "servers" collection. A method builds the path
 * with joinPath, passes its options as the body where it has them, and names api::Server as the
 * record to read back. The connection comes from core() and the context is handed through, so the
 * methods keep no state here and return the helper's kx::Result unchanged.
 */
#include "api/servers_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(ServerConsole)
KX_RECORD_INSTANTIATE(Server)
KX_RECORD_INSTANTIATE(VolumeEntry)
KX_RECORD_INSTANTIATE(ServerOptions)
KX_RECORD_INSTANTIATE(ServerNewSize)

static constexpr std::string_view kServerCollection = "servers";

kx::Result<std::vector<api::Server>> ServerOperations::Servers(const kx::Context& ctx) const {
  return apiGetCollection<api::Server>(ctx, core(), kServerCollection);
}

kx::Result<api::Server> ServerOperations::Server(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::Server>(ctx, core(), joinPath({kServerCollection, id}));
}

kx::Result<api::Server> ServerOperations::CreateServer(const kx::Context& ctx,
                                                       const api::ServerOptions& options) const {
  // Creation posts to the bare collection, so options.ID plays no part in the path.
  return apiPost<api::Server>(ctx, core(), kServerCollection, options);
}

kx::Result<api::Server> ServerOperations::UpdateServer(const kx::Context& ctx,
                                                       const api::ServerOptions& options) const {
  // The target is taken from options.ID, not from a separate argument, so the caller must fill it
  // first.
  return apiPut<api::Server>(ctx, core(), joinPath({kServerCollection, options.ID}), options);
}

kx::Result<api::Server> ServerOperations::DestroyServer(const kx::Context& ctx, std::string_view id) const {
  return apiDelete<api::Server>(ctx, core(), joinPath({kServerCollection, id}));
}

kx::Result<api::Server> ServerOperations::LockServer(const kx::Context& ctx, std::string_view id) const {
  // For id "abc" the path parts are servers, abc and lock_resource; no body is passed.
  return apiPut<api::Server>(ctx, core(), joinPath({kServerCollection, id, "lock_resource"}));
}

kx::Result<api::Server> ServerOperations::UnlockServer(const kx::Context& ctx, std::string_view id) const {
  return apiPut<api::Server>(ctx, core(), joinPath({kServerCollection, id, "unlock_resource"}));
}

kx::Result<api::Server> ServerOperations::ResizeServer(const kx::Context& ctx, std::string_view id,
                                                       const api::ServerNewSize& newSize) const {
  // Unlike the lock calls this is a POST, and newSize is its body.
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "resize"}), newSize);
}

}  // namespace api
