// Volume actions: attach, detach and resize.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/volumes_default.h"

namespace api {

struct VolumeAttachment {
  std::string Server{};
  bool Boot = false;
};

constexpr auto describe(std::type_identity<VolumeAttachment>) {
  return record("VolumeAttachment", field("Server", "server", &VolumeAttachment::Server),
                field("Boot", "boot", &VolumeAttachment::Boot));
}
KX_RECORD_EXTERN(VolumeAttachment)

struct VolumeNewSize {
  std::uint32_t From = 0;
  std::uint32_t To = 0;
};

constexpr auto describe(std::type_identity<VolumeNewSize>) {
  return record("VolumeNewSize", field("From", "from", &VolumeNewSize::From),
                field("To", "to", &VolumeNewSize::To));
}
KX_RECORD_EXTERN(VolumeNewSize)

class VolumeActionOperations {
 public:
  virtual ~VolumeActionOperations() = default;

  kx::Result<api::Volume> AttachVolume(const kx::Context& ctx, std::string_view id,
                                       const api::VolumeAttachment& attachment) const;
  kx::Result<api::Volume> DetachVolume(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Volume> ResizeVolume(const kx::Context& ctx, std::string_view id,
                                       const api::VolumeNewSize& newSize) const;

 protected:
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api
