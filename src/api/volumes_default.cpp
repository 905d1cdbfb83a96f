/*
 * Implements volume operations as methods that send requests to the "volumes" collection. Paths
 * are joined from the collection name, the id and, for locking, a final action part. core()
 * supplies the connection, and the helper's result goes back to the caller unchanged.
 */
#include "api/volumes_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Volume)
KX_RECORD_INSTANTIATE(VolumeOptions)

static constexpr std::string_view kVolumeCollection = "volumes";

kx::Result<std::vector<api::Volume>> VolumeOperations::Volumes(const kx::Context& ctx) const {
  return apiGetCollection<api::Volume>(ctx, core(), kVolumeCollection);
}

kx::Result<api::Volume> VolumeOperations::Volume(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id}));
}

kx::Result<api::Volume> VolumeOperations::CreateVolume(const kx::Context& ctx,
                                                       const api::VolumeOptions& options) const {
  // Posts to the collection itself, as a new volume has no id to address yet.
  return apiPost<api::Volume>(ctx, core(), kVolumeCollection, options);
}

kx::Result<api::Volume> VolumeOperations::UpdateVolume(const kx::Context& ctx,
                                                       const api::VolumeOptions& options) const {
  // An update addresses the volume through options.ID, so that field must be filled although the
  // method has no id argument.
  return apiPut<api::Volume>(ctx, core(), joinPath({kVolumeCollection, options.ID}), options);
}

kx::Result<api::Volume> VolumeOperations::DestroyVolume(const kx::Context& ctx, std::string_view id) const {
  // The reply is read as a Volume, so the caller receives a record and not just a status.
  return apiDelete<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id}));
}

kx::Result<api::Volume> VolumeOperations::LockVolume(const kx::Context& ctx, std::string_view id) const {
  // Locking is a PUT on a path below the volume: id "v1" gives the parts volumes, v1 and
  // lock_resource. Unlocking differs only in the last part.
  return apiPut<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id, "lock_resource"}));
}

kx::Result<api::Volume> VolumeOperations::UnlockVolume(const kx::Context& ctx, std::string_view id) const {
  return apiPut<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id, "unlock_resource"}));
}

}  // namespace api
