/*
 * Offers the volume operations as free functions over one constant Collection bound to "volumes".
 * Listing, reading, creating, updating, destroying and locking use the collection's own methods,
 * while attach, detach and resize go through its general action call with the action's name. No
 * state is kept between calls; the client and context come from the caller.
 */
#include "api/volumes.h"

#include "api/accounts.h"
#include "api/collection.h"
#include "api/images.h"
#include "api/servers.h"

namespace api {

// These records are the ones volumes.h declares with KX_RECORD_EXTERN, so the two lists have to
// stay in step. Volume's special members are defaulted here too, where the headers for accounts,
// images and servers are included.
KX_RECORD_INSTANTIATE(Volume)
KX_RECORD_INSTANTIATE(VolumeOptions)
KX_RECORD_INSTANTIATE(VolumeAttachment)
KX_RECORD_INSTANTIATE(VolumeNewSize)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Volume)

namespace {

constexpr Collection<api::Volume> volumes{"volumes"};

}  // namespace

kx::Result<std::vector<api::Volume>> listVolumes(const Client& client, const kx::Context& ctx) {
  return volumes.list(client, ctx);
}

kx::Result<api::Volume> getVolume(const Client& client, const kx::Context& ctx, std::string_view id) {
  return volumes.get(client, ctx, id);
}

kx::Result<api::Volume> createVolume(const Client& client, const kx::Context& ctx,
                                     const api::VolumeOptions& options) {
  return volumes.create(client, ctx, options);
}

kx::Result<api::Volume> updateVolume(const Client& client, const kx::Context& ctx,
                                     const api::VolumeOptions& options) {
  // The volume is identified by options.ID, as there is no id argument.
  return volumes.update(client, ctx, options);
}

kx::Result<api::Volume> destroyVolume(const Client& client, const kx::Context& ctx, std::string_view id) {
  return volumes.destroy(client, ctx, id);
}

kx::Result<api::Volume> lockVolume(const Client& client, const kx::Context& ctx, std::string_view id) {
  return volumes.lock(client, ctx, id);
}

kx::Result<api::Volume> unlockVolume(const Client& client, const kx::Context& ctx, std::string_view id) {
  return volumes.unlock(client, ctx, id);
}

kx::Result<api::Volume> attachVolume(const Client& client, const kx::Context& ctx, std::string_view id,
                                     const api::VolumeAttachment& attachment) {
  // The volume's id selects the target, while the server to attach to is named inside attachment.
  return volumes.action(client, ctx, id, "attach", attachment);
}

kx::Result<api::Volume> detachVolume(const Client& client, const kx::Context& ctx, std::string_view id) {
  // Passes no body: the volume's id is all this action is given.
  return volumes.action(client, ctx, id, "detach");
}

kx::Result<api::Volume> resizeVolume(const Client& client, const kx::Context& ctx, std::string_view id,
                                     const api::VolumeNewSize& newSize) {
  // newSize carries both the old and the new size.
  return volumes.action(client, ctx, id, "resize", newSize);
}

}  // namespace api
