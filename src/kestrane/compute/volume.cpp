#include "kestrane/compute/volume.h"

#include <fmt/format.h>

#include <chrono>

#include "api/enums/filesystemtype/filesystemtype.h"
#include "api/images.h"
#include "api/servers.h"
#include "api/volumes.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/compute/volume_steps.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "kestrane/shared_attributes.h"
#include "kestrane/status_wait.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::Volume, api::VolumeOptions)

namespace {

using namespace std::chrono_literals;

// The API takes no source volume when creating one, so a configured `source` would be dropped
// and then planned as a replacement on every run; it stays readable for volumes the cloud made.
tf::ValidationResult refuseConfiguredSource(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  // Null and empty text both count as not set. An unknown value passes because its text is not
  // available yet; addVolumeCreateOptions checks it again once it is.
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string() || value.asString().empty())
    return r;
  r.errors.push_back(
      fmt::format("{:?} cannot be set: the cloud cannot create a volume from another volume "
                  "(create it from an `image` or empty instead)",
                  key));
  return r;
}

tf::Diagnostics setVolumeAttributes(tf::ResourceData& d, const api::Volume& v) {
  d.setId(v.ID);
  tf::AttributeWriter w(d);
  w.set("name", v.Name);
  w.set("description", v.Description);
  w.set("status", api::volumestatus::String(v.Status));
  w.set("locked", v.Locked);
  w.set("encrypted", v.Encrypted);
  w.set("filesystem_label", v.FilesystemLabel);
  w.set("filesystem_type", api::filesystemtype::String(v.FilesystemType));
  w.set("serial", v.Serial);
  w.set("size", static_cast<int64_t>(v.Size));
  // `source` names a source volume: a volume made from an image carries the image there, which
  // is `image`'s business (and no volume identifier an imported configuration could hold).
  w.set("source", v.SourceType == api::volumetype::Enum::Volume ? v.Source : std::string());
  w.set("storage_type", api::storagetype::String(v.StorageType));
  w.set("source_type", api::volumetype::String(v.SourceType));
  w.set("image", v.Image ? v.Image->ID : std::string());
  // A server booted from this volume holds it through its own `volume`: shown here, the boot
  // attachment would be planned for a detach that takes the disk from under the server.
  const bool heldAsBoot = v.Boot && v.Server && d.getString("server") != v.Server->ID;
  w.set("server", v.Server && !heldAsBoot ? v.Server->ID : std::string());
  return std::move(w).diagnostics();
}

// The options that both create and update send. Anything added here goes into both requests, so it
// must be something the API lets a caller change on an existing volume; settings fixed at creation
// belong in addVolumeCreateOptions.
tf::Diagnostics addUpdateableVolumeOptions(const tf::ResourceData& d, api::VolumeOptions& opts) {
  assignString(d, opts.Name, "name");
  assignString(d, opts.Description, "description");
  assignString(d, opts.Serial, "serial");
  return {};
}

// The API takes no source on create: a `source` known only now (it was unknown when the
// configuration was validated) is refused here rather than dropped.
tf::Diagnostics addVolumeCreateOptions(const tf::ResourceData& d, api::VolumeOptions& opts) {
  if (const std::string source = d.getString("source"); !source.empty()) {
    tf::Diagnostics diags;
    diags.addError(
        fmt::format("cannot create a volume from volume {}: the cloud cannot create a volume from "
                    "another volume",
                    source));
    return diags;
  }
  // From here on come the settings fixed at creation. Apart from `size`, which has its own resize
  // request, the schema marks each of them as forcing a new volume, because the update request
  // does not carry them.
  assignString(d, opts.Image, "image");
  assignString(d, opts.FilesystemLabel, "filesystem_label");
  assignEnum(d, opts.FilesystemType, "filesystem_type");
  assignInt(d, opts.Size, "size");
  assignBool(d, opts.Encrypted, "encrypted");
  return {};
}

// The starting point of an update request: options that hold the identifier and leave the other
// fields at their defaults, for addUpdateableVolumeOptions to fill in.
api::VolumeOptions volumeFromID(const std::string& id) { return api::VolumeOptions{.ID = id}; }

// Tells the read operation which statuses mean that the volume can no longer be used. A failed
// volume counts the same as one that is deleted or being deleted.
bool volumeUnavailable(const api::Volume& v) {
  using api::volumestatus::Enum;
  return v.Status == Enum::Deleting || v.Status == Enum::Deleted || v.Status == Enum::Failed;
}

[[nodiscard]] kx::Status waitForVolume(const kx::Context& ctx, const CompositeClient& client,
                                       const std::string& id, std::string pending, std::string target,
                                       kx::Duration timeout) {
  auto r = waitForStatus<api::Volume>(
      ctx, client.clock(), volumeStateRefresh(*client.APIClient, ctx, id),
      {.pending = {std::move(pending)}, .target = {std::move(target)}, .timeout = timeout});
  if (!r) return std::unexpected(r.error());
  return {};
}

[[nodiscard]] kx::Status attachVolume(const kx::Context& ctx, const CompositeClient& client,
                                      const std::string& id, const std::string& serverId,
                                      kx::Duration timeout) {
  kx::logf("[DEBUG] attaching {} to {}", id, serverId);
  auto r = actOnce<api::Volume>(
      ctx, fmt::format("attachment of volume {} to server {}", id, serverId),
      [&] {
        return api::attachVolume(*client.APIClient, ctx, id,
                                 api::VolumeAttachment{.Server = serverId, .Boot = false});
      },
      [&](const kx::Context& c) { return api::getVolume(*client.APIClient, c, id); },
      [&](const api::Volume& v) { return v.Server && v.Server->ID == serverId; });
  if (!r) return std::unexpected(r.error());
  return waitForVolume(ctx, client, id, "detached", "attached", timeout);
}

[[nodiscard]] kx::Status detachVolume(const kx::Context& ctx, const CompositeClient& client,
                                      const std::string& id, kx::Duration timeout) {
  kx::logf("[DEBUG] detaching {}", id);
  auto r = actOnce<api::Volume>(
      ctx, fmt::format("detachment of volume {}", id),
      [&] { return api::detachVolume(*client.APIClient, ctx, id); },
      [&](const kx::Context& c) { return api::getVolume(*client.APIClient, c, id); },
      [](const api::Volume& v) { return !v.Server; });
  if (!r) return std::unexpected(r.error());
  return waitForVolume(ctx, client, id, "attached", "detached", timeout);
}

tf::CrudFunc volumeCreateAndWait(tf::CrudFunc lockState) {
  return [lockState](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[INFO] Creating volume");
    api::VolumeOptions opts;
    tf::Diagnostics built = addUpdateableVolumeOptions(d, opts);
    built.append(addVolumeCreateOptions(d, opts));
    if (built.hasError()) return built;
    kx::logf("[DEBUG] volume create configuration: {}", api::printRecord(opts));
    auto volume =
        createOnceByName(*client, ctx, "Volume", volumeTypeName, &api::listVolumes, &api::createVolume, opts);
    if (!volume) return kestraneFromErrList(volume.error());
    d.setId(volume->ID);
    kx::logf("[INFO] Waiting for Volume ({}) to become available", d.id());
    if (auto w = waitForVolume(ctx, *client, d.id(), "creating", "detached", d.timeout("create")); !w)
      return kestraneFromErrList(w.error());

    tf::Diagnostics out;
    if (const std::string server = d.getString("server"); !server.empty()) {
      if (auto a = attachVolume(ctx, *client, d.id(), server, d.timeout("update")); !a)
        out.push_back(kestraneFromErr(a.error()));
    }
    out.append(lockState(ctx, d, meta));
    return out;
  };
}

// Builds the update operation in three parts: size, attachment, then the remaining options and the
// lock. Their diagnostics are collected in one list, so a refused resize, for instance, does not
// keep a new name from being sent.
tf::CrudFunc volumeUpdateAndResize(tf::CrudFunc updateWithLock) {
  return
      [updateWithLock](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
        auto [client, diags] = compositeClient(meta);
        if (!client) return diags;
        tf::Diagnostics out;
        kx::logf("[DEBUG] Checking if volume size has changed");
        if (d.hasChange("size")) out.append(resizeKestraneVolume(ctx, d, *client->APIClient, d.id(), "size"));

        kx::logf("[DEBUG] Checking if server attachment has changed");
        if (d.hasChange("server")) {
          kx::logf("[INFO] Volume server attachment has changed, updating...");
          // Moving a volume from one server to another takes a full detach first, then an attach
          // to the new server. If the detach fails, no attach is tried; if the new `server` is
          // empty, the detach is all that is needed.
          if (auto r = detachVolume(ctx, *client, d.id(), d.timeout("update")); !r) {
            out.push_back(kestraneFromErr(r.error()));
          } else if (const std::string server = d.getString("server"); !server.empty()) {
            if (auto a = attachVolume(ctx, *client, d.id(), server, d.timeout("update")); !a)
              out.push_back(kestraneFromErr(a.error()));
          }
        }

        kx::logf("[DEBUG] Updating volume");
        // Runs even after a failed resize or attachment, and comes after both of them.
        out.append(updateWithLock(ctx, d, meta));
        return out;
      };
}

// Builds the delete operation, which first frees the volume from any server it is attached to.
tf::CrudFunc volumeDetachAndDelete(tf::CrudFunc remove) {
  return [remove](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    // A failed detach is only logged, because a volume without a server has nothing to detach and
    // must still be deletable. If the volume really is still in use, the result of the delete
    // request decides.
    if (auto r = detachVolume(ctx, *client, d.id(), d.timeout("update")); !r)
      kx::logf("[INFO] Detach on delete issue: {}", r.error().message());
    return remove(ctx, d, meta);
  };
}

// Paired with the server pattern in the schema, so that `server` accepts either a server
// identifier or empty text, which means no attachment.
tf::ValidationResult stringIsEmpty(const tf::Value& value, const std::string& key) {
  if (value.asString().empty()) return {};
  return {.errors = {fmt::format("expected {:?} to be an empty string: got {}", key, value.asString())}};
}

}  // namespace

tf::Resource resourceKestraneVolume() {
  namespace v = tf::validation;
  const tf::CrudFunc lockState =
      resourceKestraneSetLockState<api::Volume>(&api::lockVolume, &api::unlockVolume, setVolumeAttributes);

  tf::Resource r;
  r.description = "Provides a Kestrane Volume resource";
  r.create = volumeCreateAndWait(lockState);
  r.read = resourceKestraneReadStatus<api::Volume>(&api::getVolume, "Volume", setVolumeAttributes,
                                                   volumeUnavailable);
  r.update = volumeUpdateAndResize(resourceKestraneUpdateWithLock<api::Volume, api::VolumeOptions>(
      &api::updateVolume, "Volume", volumeFromID, addUpdateableVolumeOptions, setVolumeAttributes,
      lockState));
  r.remove = volumeDetachAndDelete(
      resourceKestraneDelete<api::Volume>(&api::destroyVolume, "Volume", volumeStateRefresh));
  r.planCheck = [](const tf::ResourceData& d) { return refuseShrinkInPlan(d, "size"); };
  r.importer = importMatching(volumeRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  r.schema = {
      {"description", tf::attr::string("Verbose Description of this volume")
                          .optional()
                          .validate(v::StringLenBetween(0, 255))},
      {"encrypted", tf::attr::boolean("Is true if the volume is encrypted").optional().computed().forceNew()},
      {"filesystem_label",
       tf::attr::string("Label given to the filesystem on the volume")
           .optional()
           .forceNew()
           .requiredWith({"filesystem_type"})
           .validate(v::StringMatch(R"(^[\w-]{0,12}$)", "must be a valid filesystem label"))},
      {"filesystem_type",
       tf::attr::string("Format of the filesystem on the volume")
           .optional()
           .forceNew()
           .conflictsWith({"image", "source"})
           .validate(v::StringInSlice(api::enums::valueTextList<api::filesystemtype::Enum>(), false))},
      {"image", tf::attr::string("Image used to create the volume")
                    .computed()
                    .optional()
                    .forceNew()
                    .conflictsWith({"filesystem_type", "source"})
                    .validate(matchesPattern(imageRegexp))},
      {"locked", lockedAttribute("Is true if the image is set as locked and cannot be deleted")},
      {"name", tf::attr::string("Human Readable Name").optional().validate(v::StringLenBetween(0, 255))},
      {"serial", tf::attr::string("Volume Serial Number")
                     .computed()
                     .optional()
                     .validate(v::StringMatch(R"(^[\w.+-]{0,20}$)", "must be a valid serial number"))},
      {"server", tf::attr::string("ID of the server this volume is to be mapped to")
                     .optional()
                     .validate(v::Any({matchesPattern(serverRegexp), stringIsEmpty}))},
      {"size", tf::attr::integer("Disk size in megabytes").optional().computed().validate(v::IntAtLeast(0))},
      {"source", tf::attr::string("ID of the source volume for this image")
                     .computed()
                     .optional()
                     .forceNew()
                     .conflictsWith({"filesystem_type", "image"})
                     .validate(refuseConfiguredSource)},
      {"source_type", tf::attr::string("Source type for this image (image, volume or raw)").computed()},
      {"status", tf::attr::string("Current state of volume").computed()},
      {"storage_type", tf::attr::string("Storage type for this volume (local or network)").computed()},
  };
  return r;
}

}  // namespace kestrane
