#include "kestrane/compute/server.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "api/client.h"
#include "api/cloud_ips.h"
#include "api/images.h"
#include "api/interfaces.h"
#include "api/server_groups.h"
#include "api/server_types.h"
#include "api/servers.h"
#include "api/volumes.h"
#include "api/zones.h"
#include "common/base64.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/compute/volume_steps.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/digests.h"
#include "kestrane/generic_operations.h"
#include "kestrane/name_forms.h"
#include "kestrane/patterns.h"
#include "kestrane/shared_attributes.h"
#include "kestrane/status_refresh.h"
#include "kestrane/status_wait.h"
#include "kestrane/validators.h"
#include "kestrane/write_only.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::Server, api::ServerOptions)

namespace {

using namespace std::chrono_literals;

// Counted on the Base64 text, not the raw data: 12288 raw bytes encode to exactly 16384 and pass,
// while 12289 encode to 16388 and are refused.
constexpr std::size_t kMaxUserDataBytes = 16384;

// Points into `s.Volumes`, so the result must not outlive the record. Null means that no volume is
// marked as the boot volume; callers have to handle that.
const api::Volume* bootVolume(const api::Server& s) {
  for (const auto& v : s.Volumes)
    if (v.Boot) return &v;
  return nullptr;
}

// The configured text was already Base64 (and so sent unchanged) when the attribute holds
// the API's text itself (as configured, during create or update) or its digest (as kept in
// state); that digest is written so an unchanged server shows no difference.
tf::Diagnostics setUserDataDetails(tf::ResourceData& d, const std::string& userData) {
  // User data given write-only stays out of the state, digest and all. The version marks it
  // when the state is refreshed, where no configuration is at hand.
  if (!d.getString("user_data_wo").empty() || d.getOk("user_data_wo_version").second) return {};
  tf::AttributeWriter w(d, kestraneFromErr);
  if (!d.getString("user_data_base64").empty()) {
    kx::logf("[DEBUG] encoded user_data requested, setting user_data_base64");
    w.set("user_data_base64", userData);
    return std::move(w).diagnostics();
  }
  std::string digest;
  if (!userData.empty()) {
    const std::string prior = d.getString("user_data");
    if (prior == userData || prior == userDataHashSum(userData)) {
      digest = userDataHashSum(userData);
    } else {
      auto decoded = kx::base64Decode(userData);
      if (!decoded) return kestraneFromErrList(kx::Error("illegal base64 data in user_data"));
      digest = userDataHashSum(*decoded);
    }
  }
  kx::logf("[DEBUG] decrypted user_data requested, setting user_data to {:?}", digest);
  w.set("user_data", digest);
  return std::move(w).diagnostics();
}

// The state keeps only a digest of the user data, so the configuration Terraform generates for
// an imported server names that digest. Configured as the value itself, it stands for the user
// data the server already has: planned as unchanged, never sent.
bool userDataIsStateDigest(const std::string&, const std::string& oldValue, const std::string&,
                           const tf::ResourceData& d) {
  // Without an old value, as on create, nothing is suppressed. The comparison uses the text held
  // by `d`, not the new value passed in as the third argument.
  return !oldValue.empty() && d.getString("user_data") == oldValue;
}

// Reads the host and user names back from `d`, so it has to run after `setServerAttributes` has
// written them. The public IPv4 name is preferred, then the IPv6 name, then the plain one; with
// none of them the connection details are left alone.
void setConnectionDetails(tf::ResourceData& d) {
  std::string host;
  for (const char* key : {"public_hostname", "ipv6_hostname", "fqdn"}) {
    host = d.getString(key);
    if (!host.empty()) break;
  }
  if (host.empty()) return;
  std::map<std::string, std::string> info{{"type", "ssh"}, {"host", host}};
  // The user is left out rather than set to an empty string, as happens for a record without an
  // image.
  if (const std::string user = d.getString("username"); !user.empty()) info["user"] = user;
  d.setConnInfo(std::move(info));
}

// A type configured by handle keeps the handle; otherwise the identifier is written (a
// plan resolves the other form, see name_forms.h).
tf::Diagnostics setServerTypeDetails(tf::ResourceData& d, const api::ServerType& type) {
  const std::string configured = d.getString("type");
  const bool byHandle = !configured.empty() && !serverTypeRegexp.matches(configured);
  tf::AttributeWriter w(d, kestraneFromErr);
  w.set("type", byHandle ? type.Handle : type.ID);
  return std::move(w).diagnostics();
}

// A record without an image (booted from a volume) shows empty image and user name; one
// without a zone or type leaves those attributes as they were. The zone keeps the form it
// is configured in, as the type does.
//
// An imported server (neither `image` nor `volume` known yet) is written in the one form its
// configuration can take: booted from its own volume when the boot volume outlives the server,
// else built from its image. Later reads fill in the other attribute as computed.
tf::Diagnostics setServerAttributes(tf::ResourceData& d, const api::Server& s) {
  const api::Volume* boot = bootVolume(s);
  const bool imported = d.getString("image").empty() && d.getString("volume").empty();
  const bool importedFromVolume = imported && boot != nullptr && !boot->DeleteWithServer;
  const bool importedFromImage = imported && !importedFromVolume && s.Image;
  d.setId(s.ID);
  tf::AttributeWriter w(d);
  w.set("image", s.Image && !importedFromVolume ? s.Image->ID : std::string());
  w.set("name", s.Name);
  if (s.Zone) w.set("zone", zoneInFormOf(d.getString("zone"), *s.Zone));
  w.set("status", api::serverstatus::String(s.Status));
  w.set("locked", s.Locked);
  if (!importedFromVolume) w.set("disk_encrypted", s.DiskEncrypted);
  w.set("hostname", s.Hostname);
  w.set("username", s.Image ? s.Image->Username : std::string());
  setSnapshotScheduleAttributes(w, s.SnapshotsRetention, s.SnapshotsSchedule, s.SnapshotsScheduleNextAt);
  if (s.ServerType && s.ServerType->DiskSize != 0 && !importedFromVolume)
    w.set("disk_size", static_cast<int64_t>(s.ServerType->DiskSize));
  if (!s.Interfaces.empty()) {
    const auto& iface = s.Interfaces.front();
    w.set("interface", iface.ID);
    w.set("ipv4_address_private", iface.IPv4Address);
    w.set("fqdn", s.Fqdn);
    w.set("ipv6_address", iface.IPv6Address);
    w.set("ipv6_hostname", "ipv6." + s.Fqdn);
  }
  if (!s.CloudIPs.empty()) {
    w.set("ipv4_address", s.CloudIPs.front().PublicIP);
    w.set("public_hostname", s.CloudIPs.front().Fqdn);
  }
  if (boot != nullptr) {
    // `disk_size` and `disk_encrypted` go with `image` in a configuration.
    if (!importedFromImage) w.set("volume", boot->ID);
    if (!importedFromVolume) {
      w.set("disk_size", static_cast<int64_t>(boot->Size));
      w.set("disk_encrypted", boot->Encrypted);
    }
  } else {
    w.diagnostics().addWarning("No boot volume detected in volume list");
  }
  w.set("server_groups", idList(s.ServerGroups, [](const api::ServerGroup& g) { return g.ID; }));
  std::vector<std::string> data;
  for (const auto& v : s.Volumes)
    if (!v.Boot) data.push_back(v.ID);
  w.set("data_volumes", data);

  w.diagnostics().append(setUserDataDetails(d, s.UserData));
  setConnectionDetails(d);
  if (s.ServerType) w.diagnostics().append(setServerTypeDetails(d, *s.ServerType));
  return std::move(w).diagnostics();
}

tf::Diagnostics addUpdateableServerOptions(const tf::ResourceData& d, api::ServerOptions& opts) {
  assignString(d, opts.Name, "name");
  assignString(d, opts.SnapshotsSchedule, "snapshots_schedule");
  assignString(d, opts.SnapshotsRetention, "snapshots_retention");
  assignStringSet(d, opts.ServerGroups, "server_groups");
  // An emptied set is sent, which takes the server out of its groups; a new server has none.
  if (opts.ServerGroups && opts.ServerGroups->empty() && d.isNewResource()) opts.ServerGroups.reset();
  const std::optional<std::string> text = changedSecret(d, "user_data");
  if (!text && !d.hasChange("user_data_base64")) return {};
  std::string userData;
  if (text && !text->empty()) {
    kx::logf("[DEBUG] UserData to encode: <sensitive>");
    userData = base64EncodeUnlessEncoded(*text);
  }
  if (const std::string text = d.getString("user_data_base64");
      d.hasChange("user_data_base64") && !text.empty()) {
    kx::logf("[DEBUG] Encoded Userdata found, passing through");
    userData = text;
  }
  if (userData.size() > kMaxUserDataBytes) {
    tf::Diagnostics diags;
    diags.addError(fmt::format(
        "The supplied user_data contains {} bytes after encoding, this exeeds the limit of {} bytes",
        userData.size(), kMaxUserDataBytes));
    return diags;
  }
  opts.UserData = std::move(userData);
  return {};
}

// User data that already reads as Base64 is sent as it is (see addUpdateableServerOptions), so
// the server gets the bytes it decodes to: worth a word whenever such a text is about to be sent.
tf::Diagnostics warnBase64LookingUserData(const tf::ResourceData& d) {
  tf::Diagnostics diags;
  const std::optional<std::string> text = changedSecret(d, "user_data");
  if (!text || text->empty() || !isBase64Encoded(*text)) return diags;
  const char* key = d.getString("user_data").empty() ? "user_data_wo" : "user_data";
  diags.addWarning("user_data will be taken as Base64",
                   "The configured user_data is valid Base64 text, so it is sent as it is and the server "
                   "receives the bytes it decodes to, not the text itself. user_data_base64 is the "
                   "attribute for data that is already Base64-encoded; for the text itself, set "
                   "user_data_base64 = base64encode(...) of it.",
                   {tf::PathStep::attribute(key)});
  return diags;
}

tf::Diagnostics serverPlanCheck(const tf::ResourceData& d) {
  tf::Diagnostics diags = refuseShrinkInPlan(d, "disk_size");
  return diags.append(warnBase64LookingUserData(d));
}

// Picks one of three boot sources: an existing volume, a new volume of a given size built from the
// image, or the image alone. For image "img-abcde" and a disk size of 40960, the image goes inside
// the volume entry and `opts.Image` stays unset. A size of 0 counts as not given.
void addBlockStorageOptions(const tf::ResourceData& d, api::ServerOptions& opts) {
  if (const std::string volume = d.getString("volume"); !volume.empty()) {
    opts.Volumes = {api::VolumeEntry{.Volume = volume}};
  } else if (const int64_t size = d.getInt("disk_size"); size != 0) {
    opts.Volumes = {api::VolumeEntry{.Size = static_cast<uint32_t>(size), .Image = d.getString("image")}};
  } else {
    opts.Image = d.getString("image");
  }
}

// Handed to the generic read as its test for a server that can no longer be used. An inactive
// server does not count as one.
bool serverUnavailable(const api::Server& s) {
  return s.Status == api::serverstatus::Enum::Deleted || s.Status == api::serverstatus::Enum::Failed;
}

// Polls one server's status. The delete wait uses it directly; the create wait goes through
// `newServerStateRefresh`, because a missing server means something different there.
std::function<tf::RefreshResult<api::Server>()> serverStateRefresh(const api::Client& client,
                                                                   const kx::Context& ctx,
                                                                   const std::string& id) {
  return statusRefresh<api::Server>(client, ctx, id, "Server", api::getServer, api::serverstatus::String);
}

// Just after its create the cloud may not know the new server yet: a 404 then counts as not
// found, which the wait allows a number of times, instead of ending the create and leaving a
// server that builds fine marked for replacement.
std::function<tf::RefreshResult<api::Server>()> newServerStateRefresh(const api::Client& client,
                                                                      const kx::Context& ctx,
                                                                      const std::string& id) {
  return [refresh = serverStateRefresh(client, ctx, id)]() -> tf::RefreshResult<api::Server> {
    auto r = refresh();
    // An empty result carries neither a server nor an error. Errors other than not found are
    // passed on unchanged.
    if (r.error && isAPINotFound(*r.error)) return {};
    return r;
  };
}

tf::CrudFunc serverCreateAndWait(tf::CrudFunc lockState) {
  return [lockState](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[INFO] Creating Server");
    api::ServerOptions opts;
    if (auto u = addUpdateableServerOptions(d, opts); u.hasError()) return u;
    assignString(d, opts.ServerType, "type");
    assignString(d, opts.Zone, "zone");
    assignBool(d, opts.DiskEncrypted, "disk_encrypted");
    addBlockStorageOptions(d, opts);
    kx::logf("[DEBUG] Server create configuration: {}", api::printRecord(opts));
    auto server =
        createOnceByName(*client, ctx, "Server", serverTypeName, &api::listServers, &api::createServer, opts);
    if (!server) return kestraneFromErrList(server.error());
    d.setId(server->ID);
    kx::logf("[INFO] Waiting for Server ({}) to become available", d.id());

    auto w = waitForStatus<api::Server>(
        ctx, client->clock(), newServerStateRefresh(*client->APIClient, ctx, d.id()),
        {.pending = {"creating"}, .target = {"active", "inactive"}, .timeout = d.timeout("create")});
    if (!w) return kestraneFromErrList(w.error());
    return lockState(ctx, d, meta);
  };
}

// What the update steps share: the latest server record (none after a failed step) and the
// diagnostics so far. Failed steps do not stop later ones; all their diagnostics come back together.
struct ServerUpdate {
  const kx::Context& ctx;
  tf::ResourceData& d;
  const api::Client& api;
  std::optional<api::Server> record;
  tf::Diagnostics out;

  void keep(kx::Result<api::Server> r) {
    if (r) {
      record = std::move(*r);
    } else {
      record.reset();
      out.push_back(kestraneFromErr(r.error()));
    }
  }
};

// Sends the changed updateable attributes, or reads the server when none changed. An invalid
// option stops the update: its diagnostics come back alone.
[[nodiscard]] tf::Diagnostics updateServerDetails(ServerUpdate& u) {
  if (!u.d.hasChanges({"name", "server_groups", "user_data", "user_data_base64", "user_data_wo_version",
                       "snapshots_retention", "snapshots_schedule"})) {
    u.keep(api::getServer(u.api, u.ctx, u.d.id()));
    return {};
  }
  api::ServerOptions opts{.ID = u.d.id()};
  if (auto built = addUpdateableServerOptions(u.d, opts); built.hasError()) return built;
  kx::logf("[DEBUG] Server update configuration: {}", api::printRecord(opts));
  u.keep(api::updateServer(u.api, u.ctx, opts));
  return {};
}

// The disk is the boot volume; without a server record there is nothing to resize.
void resizeServerDisk(ServerUpdate& u) {
  if (!u.d.hasChange("disk_size") || !u.record) return;
  const api::Volume* boot = bootVolume(*u.record);
  if (boot == nullptr) {
    u.out.addError("No boot volume detected in volume list");
    return;
  }
  u.out.append(resizeKestraneVolume(u.ctx, u.d, u.api, boot->ID, "disk_size"));
  u.keep(api::getServer(u.api, u.ctx, u.d.id()));
}

void resizeServerType(ServerUpdate& u) {
  if (!u.d.hasChange("type")) return;
  const std::string newType = u.d.getString("type");
  kx::logf("[INFO] Changing server type to {}", newType);
  const std::string id = u.d.id();
  auto r = actOnce<api::Server>(
      u.ctx, fmt::format("resize of server {} to {}", id, newType),
      [&] { return api::resizeServer(u.api, u.ctx, id, api::ServerNewSize{.NewType = newType}); },
      [&](const kx::Context& c) { return api::getServer(u.api, c, id); },
      [&](const api::Server& s) {  // The type is given by identifier or handle.
        return s.ServerType && (s.ServerType->ID == newType || s.ServerType->Handle == newType);
      });
  if (!r) u.out.push_back(kestraneFromErr(r.error()));
}

// After the steps succeed, the lock step or a read writes the attributes.
tf::CrudFunc serverUpdate(tf::CrudFunc lockState, tf::CrudFunc read) {
  return [lockState, read](const kx::Context& ctx, tf::ResourceData& d,
                           const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[DEBUG] Server update called for {}", d.id());
    ServerUpdate u{.ctx = ctx, .d = d, .api = *client->APIClient, .record = {}, .out = {}};
    if (auto stop = updateServerDetails(u); stop.hasError()) return stop;
    resizeServerDisk(u);
    resizeServerType(u);
    if (u.out.hasError()) return std::move(u.out);
    if (d.hasChange("locked")) return lockState(ctx, d, meta);
    return read(ctx, d, meta);
  };
}

// Empty text is well-formed Base64, so it has to be refused separately. Returning early also keeps
// an empty value from being reported twice.
tf::ValidationResult nonEmptyBase64(const tf::Value& value, const std::string& key) {
  static const tf::ValidateFunc notEmpty = tf::validation::StringIsNotEmpty();
  static const tf::ValidateFunc base64 = tf::validation::StringIsBase64();
  tf::ValidationResult r = notEmpty(value, key);
  if (!r.errors.empty()) return r;
  return base64(value, key);
}

}  // namespace

tf::Resource resourceKestraneServer() {
  namespace v = tf::validation;
  namespace attr = tf::attr;
  const tf::CrudFunc read = resourceKestraneReadStatus<api::Server>(&api::getServer, "Server",
                                                                    setServerAttributes, serverUnavailable);
  const tf::CrudFunc lockState =
      resourceKestraneSetLockState<api::Server>(&api::lockServer, &api::unlockServer, setServerAttributes);

  tf::Resource r;
  r.description = "Provides a Kestrane Server resource";
  r.create = serverCreateAndWait(lockState);
  r.read = read;
  r.update = serverUpdate(lockState, read);
  r.remove = resourceKestraneDeleteAndWait<api::Server>(
      &api::destroyServer, "Server", {"deleting", "active", "inactive"}, {"deleted"}, serverStateRefresh);
  r.planCheck = serverPlanCheck;
  r.importer = importMatching(serverRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  r.schema = {
      {"data_volumes", attr::stringSet("List of volumes to attach to server").computed()},
      {"disk_encrypted", attr::boolean("Is true if the server has been built with an encrypted disk")
                             .optional()
                             .computed()
                             .forceNew()
                             .requiredWith({"image"})},
      {"disk_size", attr::integer("Disk size in megabytes for server types with variable block storage")
                        .optional()
                        .computed()
                        .requiredWith({"image"})
                        .validate(v::IntAtLeast(0))},
      {"fqdn", attr::string("Fully qualified domain name").computed()},
      {"hostname", attr::string("Short hostname").computed()},
      {"image", attr::string("Image used to create the server")
                    .optional()
                    .computed()
                    .forceNew()
                    .exactlyOneOf({"image", "volume"})
                    .validate(matchesPattern(imageRegexp))},
      {"interface", attr::string("Network Interface connected to this server").computed()},
      {"ipv4_address", attr::string("Public IPv4 address of the interface").computed()},
      {"ipv4_address_private", attr::string("Private IPv4 address of the interface").computed()},
      {"ipv6_address", attr::string("Public IPv6 address of the interface").computed()},
      {"ipv6_hostname", attr::string("Public IPv6 FQDN").computed()},
      {"locked", lockedAttribute("Is true if resource has been set as locked and cannot be deleted")},
      {"name", attr::string("Editable user label").optional()},
      {"public_hostname", attr::string("Public IPv4 FQDN").computed()},
      {"server_groups", attr::stringSet("List of server groups to add server to")
                            .optional()
                            .computed()
                            .validate(matchesPattern(serverGroupRegexp))},
      {"snapshots_retention", attr::string("Keep this number of scheduled snapshots. Keep all if unset")
                                  .optional()
                                  .computed()
                                  .validate(v::StringIsNotWhiteSpace())},
      {"snapshots_schedule", attr::string("Crontab pattern for scheduled snapshots. Must be at least hourly")
                                 .optional()
                                 .computed()
                                 .validate(validateCronString)},
      {"snapshots_schedule_next_at",
       attr::string("time in UTC when next approximate scheduled snapshot will be run").computed()},
      {"status", attr::string("Current state of server").computed()},
      {"type", attr::string("Server type of the server")
                   .optional()
                   .computed()
                   .validate(v::Any({matchesPattern(serverTypeRegexp), v::StringIsNotWhiteSpace()}))
                   .diffSuppressWithMeta(sameServerType())},
      // Sensitive although the state holds only its digest: Terraform logs the configured value
      // beside the digest at WARN otherwise.
      {"user_data", attr::string("Data made available to Cloud Init")
                        .optional()
                        .sensitive()
                        .conflictsWith({"user_data_base64"})
                        .stateFunc(hashString)
                        .diffSuppress(userDataIsStateDigest)
                        .validate(v::StringIsNotWhiteSpace())},
      // Kept in the state as given, so hidden from plans as the digest hides `user_data`: user
      // data often carries credentials.
      {"user_data_base64", attr::string("Base64 encoded data made available to Cloud Init")
                               .optional()
                               .sensitive()
                               .conflictsWith({"user_data"})
                               .validate(nonEmptyBase64)},
      {"username", attr::string("Username to use when logging into a server").computed()},
      // The cloud cannot swap a server's boot volume: another volume means another server.
      {"volume", attr::string("Volume used to boot the server")
                     .optional()
                     .computed()
                     .forceNew()
                     .exactlyOneOf({"image", "volume"})
                     .validate(matchesPattern(volumeRegexp))},
      {"zone", zoneAttribute("Zone where server is located")},
  };
  addWriteOnlyTwin(r.schema, "user_data",
                   "Data made available to Cloud Init, write-only: never stored (Terraform 1.11 or later)",
                   {"user_data", "user_data_base64"});
  // Refreshes tell write-only user data by its version, so it must be there and not zero.
  r.schema.at("user_data_wo").requiredWith = {"user_data_wo_version"};
  r.schema.at("user_data_wo_version").validate = v::IntAtLeast(1);
  return r;
}

}  // namespace kestrane
