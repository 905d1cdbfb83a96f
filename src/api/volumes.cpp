#include "api/volumes.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(VolumeAttachment)
KX_RECORD_INSTANTIATE(VolumeNewSize)

static constexpr std::string_view kVolumeCollection = "volumes";

kx::Result<api::Volume> VolumeActionOperations::AttachVolume(const kx::Context& ctx, std::string_view id,
                                                             const api::VolumeAttachment& attachment) const {
  return apiPost<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id, "attach"}), attachment);
}

kx::Result<api::Volume> VolumeActionOperations::DetachVolume(const kx::Context& ctx,
                                                             std::string_view id) const {
  return apiPost<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id, "detach"}));
}

kx::Result<api::Volume> VolumeActionOperations::ResizeVolume(const kx::Context& ctx, std::string_view id,
                                                             const api::VolumeNewSize& newSize) const {
  return apiPost<api::Volume>(ctx, core(), joinPath({kVolumeCollection, id, "resize"}), newSize);
}

}  // namespace api
