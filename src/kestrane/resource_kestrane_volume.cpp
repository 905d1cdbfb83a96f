/*
 * Manages a volume through its whole life: create, read, resize, attach, update, lock and delete.
 * Plain attributes go through the generic operations, while size and server attachment have API
 * calls of their own and are handled around them. Create, attach and detach each start a change
 * and then poll the volume's status through waitForVolume until it arrives. setVolumeAttributes
 * copies the API's view back into the state, and the schema at the end decides which changes
 * replace the volume instead of updating it.
 */
#include "kestrane/resource_kestrane_volume.h"

#include <fmt/format.h>

#include <chrono>

#include "api/enums/filesystemtype/filesystemtype.h"
#include "api/images.h"
#include "api/servers.h"
#include "api/volumes.h"
#include "kestrane/assign.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "kestrane/resources.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

tf::Diagnostics setVolumeAttributes(tf::ResourceData& d, const api::Volume& v) {
  tf::Diagnostics diags;
  // Collects errors instead of stopping, so one bad attribute does not keep the others out of the
  // state.
  auto put = [&](std::string_view key, const auto& value) {
    if (auto s = d.set(key, value); !s) diags.addError(fmt::format("unexpected: {}", s.error().message()));
  };
  d.setId(v.ID);
  put("name", v.Name);
  put("description", v.Description);
  put("status", api::volumestatus::String(v.Status));
  put("locked", v.Locked);
  put("encrypted", v.Encrypted);
  put("filesystem_label", v.FilesystemLabel);
  put("filesystem_type", api::filesystemtype::String(v.FilesystemType));
  put("serial", v.Serial);
  put("size", static_cast<int64_t>(v.Size));
  put("source", v.Source);
  put("storage_type", api::storagetype::String(v.StorageType));
  put("source_type", api::volumetype::String(v.SourceType));
  // A volume without an image gets an empty text, which clears any value left from an earlier
  // read. The server attribute below follows the same rule, so a detached volume reads as "".
  if (v.Image) {
    put("image", v.Image->ID);
  } else {
    (void)d.set("image", "");
  }
  if (v.Server) {
    put("server", v.Server->ID);
  } else {
    (void)d.set("server", "");
  }
  return diags;
}

// Holds the fields that both create and update send. Size, server and locked are left out because
// resizeKestraneVolume, attachVolume with detachVolume, and volumeLockState deal with them.
tf::Diagnostics addUpdateableVolumeOptions(const tf::ResourceData& d, api::VolumeOptions& opts) {
  assignString(d, opts.Name, "name");
  assignString(d, opts.Description, "description");
  assignString(d, opts.Serial, "serial");
  return {};
}

// `source` is accepted in the configuration but the API takes no source on create.
tf::Diagnostics addVolumeCreateOptions(const tf::ResourceData& d, api::VolumeOptions& opts) {
  // These fields are sent at creation only. A later change of size goes through a resize, and the
  // others are marked forceNew in the schema, so changing them replaces the volume.
  assignString(d, opts.Image, "image");
  assignString(d, opts.FilesystemLabel, "filesystem_label");
  assignEnum(d, opts.FilesystemType, "filesystem_type");
  assignInt(d, opts.Size, "size");
  assignBool(d, opts.Encrypted, "encrypted");
  return {};
}

api::VolumeOptions volumeFromID(const std::string& id) { return api::VolumeOptions{.ID = id}; }

// Tells volumeRead which statuses mean the volume can no longer be used. Deleting is among them,
// so a volume counts as unavailable before its removal has finished.
bool volumeUnavailable(const api::Volume& v) {
  using api::volumestatus::Enum;
  return v.Status == Enum::Deleting || v.Status == Enum::Deleted || v.Status == Enum::Failed;
}

// Polls until the status text moves from pending to target. Both must be spelled as
// api::volumestatus::String writes them, because volumeStateRefresh compares nothing itself and
// just reports that text. The delay and the minimum interval are the same for every caller; only
// the timeout varies.
kx::Status waitForVolume(const kx::Context& ctx, const CompositeClient& client, const std::string& id,
                         std::string pending, std::string target, kx::Duration timeout) {
  tf::StateChangeConf conf;
  conf.pending = {std::move(pending)};
  conf.target = {std::move(target)};
  conf.refresh = volumeStateRefresh(*client.APIClient, ctx, id);
  conf.timeout = timeout;
  conf.delay = 10s;
  conf.minTimeout = 3s;
  if (auto r = tf::waitForState(ctx, client.clock(), conf); !r) return std::unexpected(r.error());
  return {};
}

// Success means the volume has reached "attached", not merely that the API accepted the request.
// The volume is never attached as a boot volume here.
kx::Status attachVolume(const kx::Context& ctx, const CompositeClient& client, const std::string& id,
                        const std::string& serverId, kx::Duration timeout) {
  kx::logf("[DEBUG] attaching {} to {}", id, serverId);
  auto r =
      api::attachVolume(*client.APIClient, ctx, id, api::VolumeAttachment{.Server = serverId, .Boot = false});
  if (!r) return std::unexpected(r.error());
  return waitForVolume(ctx, client, id, "detached", "attached", timeout);
}

// The mirror of attachVolume: it returns once the status is "detached", so a caller can attach the
// volume elsewhere straight afterwards.
kx::Status detachVolume(const kx::Context& ctx, const CompositeClient& client, const std::string& id,
                        kx::Duration timeout) {
  kx::logf("[DEBUG] detaching {}", id);
  if (auto r = api::detachVolume(*client.APIClient, ctx, id); !r) return std::unexpected(r.error());
  return waitForVolume(ctx, client, id, "attached", "detached", timeout);
}

// Built once when the provider is loaded.
const tf::CrudFunc volumeRead = resourceKestraneReadStatus<api::Volume>(
    &api::getVolume, "Volume", setVolumeAttributes, volumeUnavailable);
const tf::CrudFunc volumeLockState =
    resourceKestraneSetLockState<api::Volume>(&api::lockVolume, &api::unlockVolume, setVolumeAttributes);
// Bundles the plain update with volumeLockState, so a change to locked is handled by the same call
// as name, description and serial.
const tf::CrudFunc volumeUpdateWithLock = resourceKestraneUpdateWithLock<api::Volume, api::VolumeOptions>(
    &api::updateVolume, "Volume", volumeFromID, addUpdateableVolumeOptions, setVolumeAttributes,
    volumeLockState);
const tf::CrudFunc volumeDelete = resourceKestraneDelete<api::Volume>(&api::destroyVolume, "Volume");

tf::Diagnostics resourceKestraneVolumeCreateAndWait(const kx::Context& ctx, tf::ResourceData& d,
                                                    const tf::Meta& meta) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  kx::logf("[INFO] Creating volume");
  api::VolumeOptions opts;
  tf::Diagnostics built = addUpdateableVolumeOptions(d, opts);
  built.append(addVolumeCreateOptions(d, opts));
  // Option errors end the call before anything is created at the API.
  if (built.hasError()) return built;
  kx::logf("[DEBUG] volume create configuration: {}", api::printRecord(opts));
  auto volume = api::createVolume(*client->APIClient, ctx, opts);
  if (!volume) return kestraneFromErrSlice(volume.error());
  // The ID is stored before the wait, so if the wait fails or times out the resource data still
  // points at the volume that now exists.
  d.setId(volume->ID);
  kx::logf("[INFO] Waiting for Volume ({}) to become available", d.id());
  // A new volume goes from "creating" to "detached", and only then is it attached to a server.
  if (auto w = waitForVolume(ctx, *client, d.id(), "creating", "detached", d.timeout("create")); !w)
    return kestraneFromErrSlice(w.error());

  tf::Diagnostics out;
  if (const std::string server = d.getString("server"); !server.empty()) {
    // An attach error is noted without returning, so the lock step below still runs. The attach
    // waits under the update timeout, not the create timeout used above.
    if (auto a = attachVolume(ctx, *client, d.id(), server, d.timeout("update")); !a)
      out.push_back(kestraneFromErr(a.error()));
  }
  // Besides applying the lock setting, this is the one step of create that is given
  // setVolumeAttributes, so it must stay even for volumes that are not locked.
  out.append(volumeLockState(ctx, d, meta));
  return out;
}

tf::Diagnostics resourceKestraneVolumeUpdateAndResize(const kx::Context& ctx, tf::ResourceData& d,
                                                      const tf::Meta& meta) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  // Errors from the three steps are gathered here, and a failed step does not stop the next: a
  // refused resize still lets the attachment and the name be updated.
  tf::Diagnostics out;
  kx::logf("[DEBUG] Checking if volume size has changed");
  if (d.hasChange("size")) out.append(resizeKestraneVolume(ctx, d, *client->APIClient, d.id(), "size"));

  kx::logf("[DEBUG] Checking if server attachment has changed");
  if (d.hasChange("server")) {
    kx::logf("[INFO] Volume server attachment has changed, updating...");
    // Moving from one server to another takes two steps: from srv-aaaaa to srv-bbbbb the volume is
    // detached, waited for, then attached. If the server becomes empty, only the detach happens.
    // If the detach fails, the attach is skipped.
    if (auto r = detachVolume(ctx, *client, d.id(), d.timeout("update")); !r) {
      out.push_back(kestraneFromErr(r.error()));
    } else if (const std::string server = d.getString("server"); !server.empty()) {
      if (auto a = attachVolume(ctx, *client, d.id(), server, d.timeout("update")); !a)
        out.push_back(kestraneFromErr(a.error()));
    }
  }

  kx::logf("[DEBUG] Updating volume");
  out.append(volumeUpdateWithLock(ctx, d, meta));
  return out;
}

tf::Diagnostics resourceKestraneVolumeDetachAndDelete(const kx::Context& ctx, tf::ResourceData& d,
                                                      const tf::Meta& meta) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  // A failed detach is only logged and the delete goes ahead, so the delete call decides the
  // result.
  if (auto r = detachVolume(ctx, *client, d.id(), d.timeout("update")); !r)
    kx::logf("[INFO] Detach on delete issue: {}", r.error().message());
  return volumeDelete(ctx, d, meta);
}

// Used as an alternative to the server ID pattern, so that server = "" is valid and means no
// attachment.
tf::ValidationResult stringIsEmpty(const tf::Value& value, const std::string& key) {
  if (value.asString().empty()) return {};
  return {.errors = {fmt::format("expected {:?} to be an empty string: got {}", key, value.asString())}};
}

// Sets only type and description; the caller must still mark the attribute optional or computed.
tf::Attribute text(std::string description) {
  tf::Attribute a;
  a.type = tf::ValueType::String;
  a.description = std::move(description);
  return a;
}

// Computed alone makes an attribute that the provider fills in; callers add optional where the
// user may set it too.
tf::Attribute computedText(std::string description) {
  tf::Attribute a = text(std::move(description));
  a.computed = true;
  return a;
}

}  // namespace

std::function<tf::RefreshResult()> volumeStateRefresh(const api::Client& client, const kx::Context& ctx,
                                                      const std::string& id) {
  // The client is captured by reference and must outlive the returned function; the context and ID
  // are copied.
  return [&client, ctx, id]() -> tf::RefreshResult {
    auto v = api::getVolume(client, ctx, id);
    if (!v) {
      kx::logf("Error on Volume State Refresh: {}", v.error().message());
      return {.object = {}, .state = "", .error = v.error()};
    }
    // The status must be read before the next line moves the volume out of v.
    std::string state = api::volumestatus::String(v->Status);
    return {.object = std::move(*v), .state = std::move(state), .error = std::nullopt};
  };
}

// Checks the old and new values of key, then asks the API to resize. Growing from 10240 to 20480
// is sent on; 20480 to 10240 is refused here without a call. Equal sizes pass the check, and
// update avoids that case by calling only when the size has changed.
tf::Diagnostics resizeKestraneVolume(const kx::Context& ctx, const tf::ResourceData& d,
                                     const api::Client& client, const std::string& volumeId,
                                     const std::string& key) {
  kx::logf("[DEBUG] Checking size change parameters");
  auto [oldValue, newValue] = d.getChange(key);
  // An unset size reads as 0, as any unset attribute does.
  auto integer = [](const tf::Value& v) -> std::optional<int64_t> {
    if (v.isNull()) return 0;
    // A value that is unknown or not a number yields no integer, which becomes an error below
    // instead of being taken for 0.
    if (!v.isKnown() || v.type() != tf::Type::number()) return std::nullopt;
    return v.asNumber().toInt64();
  };
  tf::Diagnostics diags;
  const auto oldSize = integer(oldValue);
  const auto newSize = integer(newValue);
  if (!oldSize) diags.addError("expected type of old disk size to be Integer");
  if (!newSize) diags.addError("expected type of new disk size to be Integer");
  if (oldSize && newSize && *newSize < *oldSize)
    diags.addError(
        fmt::format("expected new disk size ({}) to be bigger than old disk size ({})", *newSize, *oldSize));
  // Both sizes are known to hold a value past this point, which the dereferences below rely on.
  if (diags.hasError()) return diags;

  kx::logf("[INFO] Resizing volume {} from {} to {}", volumeId, *oldSize, *newSize);
  api::VolumeNewSize size{.From = static_cast<uint32_t>(*oldSize), .To = static_cast<uint32_t>(*newSize)};
  if (auto r = api::resizeVolume(client, ctx, volumeId, size); !r) return kestraneFromErrSlice(r.error());
  return {};
}

tf::Resource resourceKestraneVolume() {
  namespace v = tf::validation;
  tf::Resource r;
  r.description = "Provides a Kestrane Volume resource";
  r.create = resourceKestraneVolumeCreateAndWait;
  r.read = volumeRead;
  r.update = resourceKestraneVolumeUpdateAndResize;
  r.remove = resourceKestraneVolumeDetachAndDelete;
  r.importPassthrough = true;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  auto& s = r.schema;
  s["description"] = text("Verbose Description of this volume");
  s["description"].optional = true;
  s["description"].validate = v::StringLenBetween(0, 255);

  s["encrypted"] = {.type = tf::ValueType::Bool,
                    .optional = true,
                    .computed = true,
                    .forceNew = true,
                    .description = "Is true if the volume is encrypted"};

  s["filesystem_label"] = text("Label given to the filesystem on the volume");
  s["filesystem_label"].optional = true;
  s["filesystem_label"].forceNew = true;
  // A label is accepted only together with a filesystem type.
  s["filesystem_label"].requiredWith = {"filesystem_type"};
  s["filesystem_label"].validate = v::StringMatch(R"(^[\w-]{0,12}$)", "must be a valid filesystem label");

  s["filesystem_type"] = text("Format of the filesystem on the volume");
  s["filesystem_type"].optional = true;
  s["filesystem_type"].forceNew = true;
  // Filesystem type, image and source exclude one another, and each lists the other two. A new way
  // to fill a volume has to be added to all of these lists.
  s["filesystem_type"].conflictsWith = {"image", "source"};
  s["filesystem_type"].validate =
      v::StringInSlice(api::enums::valueTextList<api::filesystemtype::Enum>(), false);

  s["image"] = computedText("Image used to create the volume");
  s["image"].optional = true;
  s["image"].forceNew = true;
  s["image"].conflictsWith = {"filesystem_type", "source"};
  s["image"].validate = matchesPattern(imageRegexp);

  // Leaving locked out of the configuration is the same as setting it to false.
  s["locked"] = {.type = tf::ValueType::Bool,
                 .optional = true,
                 .defaultValue = tf::Value::boolean(false),
                 .description = "Is true if the image is set as locked and cannot be deleted"};

  s["name"] = text("Human Readable Name");
  s["name"].optional = true;
  s["name"].validate = v::StringLenBetween(0, 255);

  s["serial"] = computedText("Volume Serial Number");
  s["serial"].optional = true;
  s["serial"].validate = v::StringMatch(R"(^[\w.+-]{0,20}$)", "must be a valid serial number");

  s["server"] = text("ID of the server this volume is to be mapped to");
  s["server"].optional = true;
  s["server"].validate = v::Any({matchesPattern(serverRegexp), stringIsEmpty});

  // Not marked forceNew, so a new size reaches update and resizes the volume in place. Being
  // computed as well, it can be left out and take the size the API reports.
  s["size"] = {.type = tf::ValueType::Int,
               .optional = true,
               .computed = true,
               .description = "Disk size in megabytes",
               .validate = v::IntAtLeast(0)};

  s["source"] = computedText("ID of the source volume for this image");
  s["source"].optional = true;
  s["source"].forceNew = true;
  s["source"].conflictsWith = {"filesystem_type", "image"};
  s["source"].validate = matchesPattern(volumeRegexp);

  // The last three attributes are computed without being optional, so their values come from
  // setVolumeAttributes and not from the configuration.
  s["source_type"] = computedText("Source type for this image (image, volume or raw)");
  s["status"] = computedText("Current state of volume");
  s["storage_type"] = computedText("Storage type for this volume (local or network)");
  return r;
}

}  // namespace kestrane
