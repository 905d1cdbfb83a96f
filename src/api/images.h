// Images: machine images and server snapshots; record, options and operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/arch/arch.h"
#include "api/enums/imagestatus/imagestatus.h"
#include "api/enums/sourcetrigger/sourcetrigger.h"
#include "api/enums/sourcetype/sourcetype.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Image as the API returns it. Enum members start at code 0, which means no value, since valid
// codes begin at 1.
struct Image : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(Image)

  std::string ID{};
  std::string Name{};
  std::string Username{};
  // Parsed from text by exact match: "deprecated" becomes code 3. Text outside the table is
  // reported as a type mismatch and leaves the target unchanged.
  imagestatus::Enum Status{};
  bool Locked = false;
  std::string Description{};
  std::string Source{};
  arch::Enum Arch{};
  bool Official = false;
  bool Public = false;
  std::string Owner{};
  // Code 1 is manual and 2 is schedule; 0 means that no trigger was given, and String() then
  // returns an empty text.
  sourcetrigger::Enum SourceTrigger{};
  sourcetype::Enum SourceType{};
  // Unsigned 32-bit, so the largest value that fits is 4294967295.
  std::uint32_t VirtualSize = 0;
  std::uint32_t DiskSize = 0;
  // Optional, unlike the two sizes above, so a missing minimum differs from a minimum of 0.
  std::optional<std::uint32_t> MinRAM{};
  bool CompatibilityMode = false;
  std::string LicenceName{};
  std::optional<Time> CreatedAt{};
  // Refers to another image of the same type. A plain Image member is impossible here, because the
  // struct is still incomplete at this point.
  Ref<api::Image> Ancestor;

  // Returns 0 when there is no creation time, so 0 alone doesn't prove that one was received.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// Ties the members to their JSON keys; a member missing from this list would be unknown to code
// that works from the description.
constexpr auto describe(std::type_identity<Image>) {
  using I = Image;
  return record("Image", embed<ResourceRef>("ResourceRef"), field("ID", "id", &I::ID),
                field("Name", "name", &I::Name), field("Username", "username", &I::Username),
                field("Status", "status", &I::Status), field("Locked", "locked", &I::Locked),
                field("Description", "description", &I::Description), field("Source", "source", &I::Source),
                field("Arch", "arch", &I::Arch), field("Official", "official", &I::Official),
                field("Public", "public", &I::Public), field("Owner", "owner", &I::Owner),
                field("SourceTrigger", "source_trigger", &I::SourceTrigger),
                field("SourceType", "source_type", &I::SourceType),
                field("VirtualSize", "virtual_size", &I::VirtualSize),
                field("DiskSize", "disk_size", &I::DiskSize), field("MinRAM", "min_ram", &I::MinRAM),
                field("CompatibilityMode", "compatibility_mode", &I::CompatibilityMode),
                field("LicenceName", "licence_name", &I::LicenceName),
                field("CreatedAt", "created_at", &I::CreatedAt), field("Ancestor", "ancestor", &I::Ancestor));
}
KX_RECORD_EXTERN(Image)

struct ImageOptions {
  // Says which image updateImage changes. It forms part of the request path and is marked notSent
  // for the body.
  std::string ID{};
  std::optional<std::string> Name{};
  std::optional<std::string> Username{};
  std::optional<std::string> Description{};
  std::optional<std::uint32_t> MinRAM{};
  // Server and Volume are plain strings, so empty means not given; there is no way to send an
  // empty one on purpose.
  std::string Server{};
  std::string Volume{};
  arch::Enum Arch{};
  // Code 0 must be left out of the body: marshalText has no text for it and fails with "0 is not a
  // valid imagestatus.Enum". Hence omitEmpty in the description below.
  imagestatus::Enum Status{};
  // Three states: no value leaves visibility out of the request, while true and false are both
  // sent. A plain bool would lose the difference between false and unset.
  std::optional<bool> Public{};
  std::optional<bool> CompatibilityMode{};
  std::string URL{};  // sent as http_url
};

constexpr auto describe(std::type_identity<ImageOptions>) {
  using O = ImageOptions;
  // Optionals use whenSet, so false, 0 and "" can be sent when present. Plain strings and enums
  // use omitEmpty, which drops their empty or zero value. URL is the one member whose key,
  // http_url, differs from its name.
  return record(
      "ImageOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
      field("Username", "username", &O::Username).whenSet(),
      field("Description", "description", &O::Description).whenSet(),
      field("MinRAM", "min_ram", &O::MinRAM).whenSet(), field("Server", "server", &O::Server).omitEmpty(),
      field("Volume", "volume", &O::Volume).omitEmpty(), field("Arch", "arch", &O::Arch).omitEmpty(),
      field("Status", "status", &O::Status).omitEmpty(), field("Public", "public", &O::Public).whenSet(),
      field("CompatibilityMode", "compatibility_mode", &O::CompatibilityMode).whenSet(),
      field("URL", "http_url", &O::URL).omitEmpty());
}
KX_RECORD_EXTERN(ImageOptions)

[[nodiscard]] kx::Result<std::vector<api::Image>> listImages(const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Image> getImage(const Client& client, const kx::Context& ctx,
                                              std::string_view id);
[[nodiscard]] kx::Result<api::Image> createImage(const Client& client, const kx::Context& ctx,
                                                 const api::ImageOptions& options);
[[nodiscard]] kx::Result<api::Image> updateImage(const Client& client, const kx::Context& ctx,
                                                 const api::ImageOptions& options);
[[nodiscard]] kx::Result<api::Image> destroyImage(const Client& client, const kx::Context& ctx,
                                                  std::string_view id);
// Lock and unlock return the image record, so the caller can read Locked from the result.
[[nodiscard]] kx::Result<api::Image> lockImage(const Client& client, const kx::Context& ctx,
                                               std::string_view id);
[[nodiscard]] kx::Result<api::Image> unlockImage(const Client& client, const kx::Context& ctx,
                                                 std::string_view id);

}  // namespace api
