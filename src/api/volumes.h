// Volumes: the record, its create/update options and the volume operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/filesystemtype/filesystemtype.h"
#include "api/enums/storagetype/storagetype.h"
#include "api/enums/volumestatus/volumestatus.h"
#include "api/enums/volumetype/volumetype.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// A volume as the API returns it. The related server, account and image are held as Ref values,
// not as plain members of those record types.
struct Volume : ResourceRef {
  // Declared here and defaulted in volumes.cpp, which includes the headers for the referenced
  // records; this header leaves them out.
  KX_RECORD_SPECIAL_MEMBERS(Volume)

  std::string ID{};
  std::string Name{};
  volumestatus::Enum Status{};
  std::string Description{};
  bool DeleteWithServer = false;
  bool Boot = false;
  bool Encrypted = false;
  std::string FilesystemLabel{};
  filesystemtype::Enum FilesystemType{};
  bool Locked = false;
  std::string Serial{};
  // Unsigned and 0 by default, so a Volume that was never filled reads as size 0.
  std::uint32_t Size = 0;
  std::string Source{};
  volumetype::Enum SourceType{};
  storagetype::Enum StorageType{};
  // The three times are optional, so an absent one, such as DeletedAt on a volume with no deletion
  // time, stays distinct from 1970.
  std::optional<Time> CreatedAt{};
  std::optional<Time> DeletedAt{};
  std::optional<Time> UpdatedAt{};
  // The api:: prefix is needed: the member has the same name as the type and would otherwise
  // change the meaning of that name within the struct. The same holds for Account and Image.
  Ref<api::Server> Server;
  Ref<api::Account> Account;
  Ref<api::Image> Image;

  // Gives 0 for a missing creation time, the same value as the epoch itself.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

constexpr auto describe(std::type_identity<Volume>) {
  using V = Volume;
  // Ties the wire keys to the members; the fields inherited from ResourceRef come in through
  // embed. A member added to the struct needs its own entry here.
  return record(
      "Volume", embed<ResourceRef>("ResourceRef"), field("ID", "id", &V::ID), field("Name", "name", &V::Name),
      field("Status", "status", &V::Status), field("Description", "description", &V::Description),
      field("DeleteWithServer", "delete_with_server", &V::DeleteWithServer), field("Boot", "boot", &V::Boot),
      field("Encrypted", "encrypted", &V::Encrypted),
      field("FilesystemLabel", "filesystem_label", &V::FilesystemLabel),
      field("FilesystemType", "filesystem_type", &V::FilesystemType), field("Locked", "locked", &V::Locked),
      field("Serial", "serial", &V::Serial), field("Size", "size", &V::Size),
      field("Source", "source", &V::Source), field("SourceType", "source_type", &V::SourceType),
      field("StorageType", "storage_type", &V::StorageType), field("CreatedAt", "created_at", &V::CreatedAt),
      field("DeletedAt", "deleted_at", &V::DeletedAt), field("UpdatedAt", "updated_at", &V::UpdatedAt),
      field("Server", "server", &V::Server), field("Account", "account", &V::Account),
      field("Image", "image", &V::Image));
}
KX_RECORD_EXTERN(Volume)

struct VolumeOptions {
  // Selects the volume in an update. Creation does not use it for the path.
  std::string ID{};
  // An unset optional means the caller gave no value, which differs from giving an empty string.
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  std::optional<std::string> Serial{};
  // Has three states: unset, false and true. A plain bool could not tell "switch off" from "do not
  // change".
  std::optional<bool> DeleteWithServer{};
  std::optional<std::string> FilesystemLabel{};
  // Not an optional, unlike its neighbours: the value-initialised enum stands for "not given",
  // which is why the description uses omitEmpty() here.
  filesystemtype::Enum FilesystemType{};
  // A size of 0 that was set still counts as set, since the test is on the optional and not on the
  // number.
  std::optional<std::uint32_t> Size{};
  // A string here, whereas Volume holds a Ref to the image.
  std::optional<std::string> Image{};
  std::optional<bool> Encrypted{};
};

constexpr auto describe(std::type_identity<VolumeOptions>) {
  using O = VolumeOptions;
  // ID is marked notSent because it goes into the path. The optionals use whenSet(); a new
  // optional field should follow them so that an update touches only what the caller filled in.
  return record("VolumeOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet(),
                field("Serial", "serial", &O::Serial).whenSet(),
                field("DeleteWithServer", "delete_with_server", &O::DeleteWithServer).whenSet(),
                field("FilesystemLabel", "filesystem_label", &O::FilesystemLabel).whenSet(),
                field("FilesystemType", "filesystem_type", &O::FilesystemType).omitEmpty(),
                field("Size", "size", &O::Size).whenSet(), field("Image", "image", &O::Image).whenSet(),
                field("Encrypted", "encrypted", &O::Encrypted).whenSet());
}
KX_RECORD_EXTERN(VolumeOptions)

[[nodiscard]] kx::Result<std::vector<api::Volume>> listVolumes(const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Volume> getVolume(const Client& client, const kx::Context& ctx,
                                                std::string_view id);
// Shares VolumeOptions with updateVolume, but here options.ID does not choose a target.
[[nodiscard]] kx::Result<api::Volume> createVolume(const Client& client, const kx::Context& ctx,
                                                   const api::VolumeOptions& options);
// Fill options.ID first; it is the only place the volume is named.
[[nodiscard]] kx::Result<api::Volume> updateVolume(const Client& client, const kx::Context& ctx,
                                                   const api::VolumeOptions& options);
// Yields a Volume on success, as the other calls for a single volume do.
[[nodiscard]] kx::Result<api::Volume> destroyVolume(const Client& client, const kx::Context& ctx,
                                                    std::string_view id);
[[nodiscard]] kx::Result<api::Volume> lockVolume(const Client& client, const kx::Context& ctx,
                                                 std::string_view id);
[[nodiscard]] kx::Result<api::Volume> unlockVolume(const Client& client, const kx::Context& ctx,
                                                   std::string_view id);

// The body of attachVolume. The volume itself is not part of it, since its id is a separate
// argument.
struct VolumeAttachment {
  std::string Server{};
  // A plain bool without a whenSet() or omitEmpty() mark, so there is no "not given" state:
  // leaving it alone means false.
  bool Boot = false;
};

constexpr auto describe(std::type_identity<VolumeAttachment>) {
  return record("VolumeAttachment", field("Server", "server", &VolumeAttachment::Server),
                field("Boot", "boot", &VolumeAttachment::Boot));
}
KX_RECORD_EXTERN(VolumeAttachment)

struct VolumeNewSize {
  // Both sizes are plain numbers with default 0, so the caller fills both: a resize from 10 to 20
  // has From = 10 and To = 20.
  std::uint32_t From = 0;
  std::uint32_t To = 0;
};

constexpr auto describe(std::type_identity<VolumeNewSize>) {
  // Neither field is marked as conditional, unlike those of VolumeOptions.
  return record("VolumeNewSize", field("From", "from", &VolumeNewSize::From),
                field("To", "to", &VolumeNewSize::To));
}
KX_RECORD_EXTERN(VolumeNewSize)

[[nodiscard]] kx::Result<api::Volume> attachVolume(const Client& client, const kx::Context& ctx,
                                                   std::string_view id,
                                                   const api::VolumeAttachment& attachment);
// Needs no server, unlike attachVolume.
[[nodiscard]] kx::Result<api::Volume> detachVolume(const Client& client, const kx::Context& ctx,
                                                   std::string_view id);
// The current size is not looked up on the way; newSize.From is what the caller states.
[[nodiscard]] kx::Result<api::Volume> resizeVolume(const Client& client, const kx::Context& ctx,
                                                   std::string_view id, const api::VolumeNewSize& newSize);

}  // namespace api
