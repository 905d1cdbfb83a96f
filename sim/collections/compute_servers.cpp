// Servers: created from an image or a volume with a boot volume and one network
// interface, "creating" until the state delay has passed, then "active"; the power
// actions, console, resize, lock and an asynchronous delete.
#include <fmt/format.h>

#include <chrono>
#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"
#include "sim/service.h"

namespace sim {
namespace {

// The limit counts the encoded text, not the decoded data: 16384 Base64 characters hold at most
// 12288 bytes.
constexpr std::size_t kUserDataLimit = 16384;
constexpr std::uint64_t kDefaultDiskSize = 20480;

// Checks the form only and decodes nothing. An empty string passes, which lets a caller clear the
// stored user_data.
bool isBase64(std::string_view s) {
  if (s.size() % 4 != 0) return false;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '=') {
      ++pad;
      // Padding may stand only in the last two places. In "QQ==" the first '=' is at index 2, and
      // 2 + 2 < 4 is false, so it passes; in "Q===" index 1 gives 3 < 4 and the text is refused.
      if (i + 2 < s.size()) return false;
      continue;
    }
    if (pad > 0) return false;
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '/') return false;
  }
  return pad <= 2;
}

Json imageSummary(const Call& c, std::string_view id) {
  return c.summary("images", id,
                   {"name", "username", "status", "arch", "description", "source", "official", "public",
                    "disk_size", "min_ram", "compatibility_mode", "created_at"});
}

Json typeSummary(const Call& c, std::string_view id) {
  return c.summary("server_types", id,
                   {"name", "handle", "status", "cores", "ram", "disk_size", "storage_type"});
}

Json zoneSummary(const Call& c, std::string_view id) { return c.summary("zones", id, {"handle"}); }

// listOwned hands back a list by value, so its first entry serves only for the id, which is looked
// up again to get a pointer into the state. Returns nullptr when there is no zone.
Json* defaultZone(Call& c) {
  Json zones = c.listOwned("zones");
  return zones.empty() ? nullptr : c.owned("zones", zones.front().value("id", ""));
}

// The server as the API answers it, with its related objects nested.
Json render(Call& c, const Json& stored) {
  Json out = stored;
  const std::string id = stored.value("id", "");
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});

  Json interfaces = Json::array();
  // Cloud IPs can be mapped to the server itself or to one of its interfaces, as createServer does
  // for cloud_ip, so the loop below adds the second kind.
  Json cloudIPs = cloudIPsMappedTo(c, "server", id);
  for (const auto& ifaceId : stringList(stored.value("_interfaces", Json::array()))) {
    interfaces.push_back(c.summary("interfaces", ifaceId, {"mac_address", "ipv4_address", "ipv6_address"}));
    for (auto& cip : cloudIPsMappedTo(c, "interface", ifaceId)) cloudIPs.push_back(cip);
  }
  out["interfaces"] = interfaces;
  out["cloud_ips"] = cloudIPs;

  Json groups = Json::array();
  // Membership is kept in the groups' _servers lists, not in the server, so the groups are
  // searched for this id.
  for (const Json* g : c.state.linked("server_groups", "_servers", id))
    groups.push_back(serverGroupSummary(c, g->value("id", "")));
  out["server_groups"] = groups;

  // The boot volume first, then the data volumes in the order they were made.
  Json boot = Json::array(), data = Json::array();
  for (const Json* v : c.state.linked("volumes", "_server", id)) {
    Json entry =
        c.summary("volumes", v->value("id", ""),
                  {"name", "status", "description", "boot", "size", "encrypted", "delete_with_server",
                   "serial", "storage_type", "source", "source_type", "filesystem_type", "filesystem_label"});
    (v->value("boot", false) ? boot : data).push_back(entry);
  }
  for (auto& v : data) boot.push_back(v);
  out["volumes"] = boot;
  return out;
}

Json* findServer(Call& c) { return c.owned("servers", c.param("id")); }

// Name, user data, snapshot schedule and groups: what both create and update take.
void applyUpdatable(Call& c, BodyReader& in, Json& server, std::vector<std::string>* groups) {
  if (auto v = in.text("name")) server["name"] = *v;
  if (auto v = in.text("user_data")) {
    if (v->size() > kUserDataLimit) {
      in.fault(fmt::format("user_data must not be longer than {} bytes", kUserDataLimit));
    } else if (!isBase64(*v)) {
      in.fault("user_data must be Base64 encoded");
    } else {
      server["user_data"] = *v;
    }
  }
  if (auto v = in.text("snapshots_retention")) server["snapshots_retention"] = *v;
  if (auto v = in.text("snapshots_schedule")) {
    server["snapshots_schedule"] = *v;
    // The schedule text is not parsed: the next run is put at least an hour ahead, on a full hour.
    // At 10:20 the sum is 11:20 and rounds up to 12:00; at 10:00 sharp it stays 11:00.
    server["snapshots_schedule_next_at"] =
        v->empty()
            ? Json(nullptr)
            : Json(Call::timestamp(std::chrono::ceil<std::chrono::hours>(c.now() + std::chrono::hours(1))));
  }
  if (auto v = in.flag("compatibility_mode")) server["compatibility_mode"] = *v;
  // Groups are only checked here and handed back, because membership is stored in the groups, not
  // the server. The caller passes them to setMembership once the whole body has proved valid.
  if (auto v = in.texts("server_groups")) {
    for (const auto& g : *v) {
      if (c.owned("server_groups", g) == nullptr) in.fault(fmt::format("server group {} not found", g));
    }
    if (groups != nullptr) *groups = *v;
  }
}

// Makes `groups` the complete set for the server: it is added where listed and removed elsewhere,
// so an empty list takes it out of its groups, as destroyServer wants. Ownership is not checked
// here; applyUpdatable has done that.
void setMembership(Call& c, std::string_view serverId, const std::vector<std::string>& groups) {
  for (Json* g : c.state.all("server_groups")) {
    Json& members = (*g)["_servers"];
    if (!members.is_array()) members = Json::array();
    bool wanted = std::ranges::find(groups, g->value("id", "")) != groups.end();
    if (wanted && !containsValue(members, serverId)) members.push_back(serverId);
    if (!wanted) eraseValue(members, serverId);
  }
}

std::string newInterface(Call& c, std::string_view serverId) {
  Json iface = c.newRecord("interfaces", "int", "interface");
  std::string hex = randomToken(6);
  // Folds each token character onto a hex digit by its code modulo 16, so 'a' (97) becomes '1'.
  // The MAC, IPv4 and IPv6 addresses are all cut from these same digits.
  for (char& ch : hex) ch = "0123456789abcdef"[static_cast<unsigned char>(ch) % 16];
  iface["mac_address"] =
      fmt::format("02:24:19:{}:{}:{}", hex.substr(0, 2), hex.substr(2, 2), hex.substr(4, 2));
  iface["ipv4_address"] = fmt::format("10.{}.{}.{}", std::stoi(hex.substr(0, 2), nullptr, 16),
                                      std::stoi(hex.substr(2, 2), nullptr, 16),
                                      2 + std::stoi(hex.substr(4, 2), nullptr, 16) % 250);
  iface["ipv6_address"] = fmt::format("2a02:1348:17c:{}::1", hex.substr(0, 4));
  iface["_server"] = serverId;
  std::string id = iface["id"];
  c.state.put("interfaces", std::move(iface));
  return id;
}

// Works in two phases: faults from the whole body are gathered in `in` first, and only after the
// ok() check are the interface, volume and server put in the state. A refused request thus stores
// no half-built server, and the caller sees its faults together.
Reply createServer(Call& c) {
  BodyReader in(c.body);
  Json server = c.newRecord("servers", "srv", "server");
  const std::string id = server["id"];
  server.update(Json{{"name", ""},
                     {"status", "creating"},
                     {"hostname", id},
                     {"fqdn", id + ".gb1.kestrane.cloud"},
                     {"user_data", ""},
                     {"locked", false},
                     {"compatibility_mode", false},
                     {"disk_encrypted", false},
                     {"snapshots_schedule", ""},
                     {"snapshots_retention", ""},
                     {"snapshots_schedule_next_at", nullptr},
                     {"started_at", nullptr},
                     {"deleted_at", nullptr},
                     {"console_token", nullptr},
                     {"console_url", nullptr},
                     {"console_token_expires", nullptr},
                     {"snapshots", Json::array()}});
  std::vector<std::string> groups;
  applyUpdatable(c, in, server, &groups);
  if (auto v = in.flag("disk_encrypted")) server["disk_encrypted"] = *v;
  const bool wantsCloudIP = in.flag("cloud_ip").value_or(false);

  const Json* type = nullptr;
  if (auto v = in.text("server_type")) {
    type = findByIdOrHandle(c, "server_types", *v);
    if (type == nullptr) in.fault(fmt::format("server type {} not found", *v));
  } else {
    in.fault("server_type is required");
  }
  const Json* zone = nullptr;
  if (auto v = in.text("zone")) {
    zone = findByIdOrHandle(c, "zones", *v);
    if (zone == nullptr) in.fault(fmt::format("zone {} not found", *v));
  } else {
    zone = defaultZone(c);
  }

  // The boot source: a top-level image, or one volume entry naming an image (with a
  // size) or an existing volume.
  std::optional<std::string> imageId = in.text("image");
  if (imageId && imageId->empty()) imageId.reset();
  std::optional<std::uint64_t> size;
  std::optional<std::string> bootVolumeId;
  if (const Json* entries = in.array("volumes")) {
    if (entries->size() != 1 || !(*entries)[0].is_object()) {
      in.fault("volumes must hold exactly one boot volume entry");
    } else {
      BodyReader entry((*entries)[0]);
      auto vol = entry.text("volume");
      auto img = entry.text("image");
      size = entry.number("size");
      if (vol && !vol->empty()) bootVolumeId = vol;
      if (img && !img->empty()) {
        if (imageId) in.fault("image must be given once");
        imageId = img;
      }
      // The nested reader collects its own faults; they must be carried over, or the ok() check on
      // the outer reader would miss them.
      for (const auto& e : entry.errors()) in.fault("volumes: " + e);
    }
  }
  if (imageId.has_value() == bootVolumeId.has_value())
    in.fault("exactly one of image and a boot volume is required");
  const Json* image = nullptr;
  if (imageId) {
    image = c.owned("images", *imageId);
    if (image == nullptr) {
      in.fault(fmt::format("image {} not found", *imageId));
    } else if (!usableImage(*image)) {
      in.fault(fmt::format("image {} is {}", *imageId, image->value("status", "")));
    }
  }
  Json* bootVolume = nullptr;
  if (bootVolumeId) {
    bootVolume = c.owned("volumes", *bootVolumeId);
    if (bootVolume == nullptr || !isLive(*bootVolume)) {
      in.fault(fmt::format("volume {} not found", *bootVolumeId));
    } else if (bootVolume->value("status", "") != "detached") {
      in.fault(fmt::format("volume {} is not detached", *bootVolumeId));
    }
    if (size) in.fault("size cannot be given for an existing volume");
  }
  // A non-zero disk_size means the type brings its own disk, which then fixes the volume size; 0
  // leaves the choice to `size`. An unknown type also yields 0, so it causes no second fault here.
  std::uint64_t typeDisk = type != nullptr ? numberOf(*type, "disk_size") : 0;
  if (size && typeDisk != 0)
    in.fault("disk size can only be chosen for server types with network block storage");
  std::uint64_t imageDisk = image != nullptr ? numberOf(*image, "disk_size") : 0;
  // The floor is at least 1, so a size of 0 is refused even when the image states no disk_size.
  if (size && *size < std::max<std::uint64_t>(imageDisk, 1)) {
    in.fault(fmt::format("size must be at least {} megabytes", std::max<std::uint64_t>(imageDisk, 1)));
  }
  // Past this point `type` is not null and exactly one of `image` and `bootVolume` is set; the
  // dereferences below rely on it. `zone` can still be null when there is no default zone.
  if (!in.ok()) return in.invalid();

  // Type, zone and image are stored as summaries taken now, whereas render() looks up account,
  // groups and volumes afresh on each call.
  server["server_type"] = typeSummary(c, type->value("id", ""));
  server["zone"] = zone != nullptr ? zoneSummary(c, zone->value("id", "")) : Json(nullptr);
  server["image"] = image != nullptr ? imageSummary(c, image->value("id", "")) : Json(nullptr);

  const std::string ifaceId = newInterface(c, id);
  server["_interfaces"] = Json::array({ifaceId});

  if (bootVolume != nullptr) {
    (*bootVolume)["_server"] = id;
    (*bootVolume)["boot"] = true;
    (*bootVolume)["status"] = "attached";
    if (server["image"].is_null() && bootVolume->contains("image")) server["image"] = (*bootVolume)["image"];
  } else {
    Json vol = c.newRecord("volumes", "vol", "volume");
    // The type's own disk wins, then the requested size, then the larger of the image's disk and
    // the default: an image of 30720 gives 30720, one of 10240 gives 20480.
    std::uint64_t disk = typeDisk != 0 ? typeDisk : size.value_or(std::max(imageDisk, kDefaultDiskSize));
    vol.update(Json{{"name", ""},
                    {"description", ""},
                    {"status", "creating"},
                    {"boot", true},
                    {"delete_with_server", true},
                    {"encrypted", server["disk_encrypted"]},
                    {"filesystem_label", ""},
                    {"locked", false},
                    {"size", disk},
                    {"source", *imageId},
                    {"source_type", "image"},
                    {"storage_type", type->value("storage_type", "local")},
                    {"image", server["image"]},
                    {"updated_at", server["created_at"]},
                    {"deleted_at", nullptr},
                    {"_server", id}});
    vol["serial"] = vol["id"];
    std::string volId = vol["id"];
    c.state.put("volumes", std::move(vol));
    advanceStatus(c, "volumes", volId, "creating", "attached");
  }

  Json& stored = c.state.put("servers", std::move(server));
  setMembership(c, id, groups);
  if (wantsCloudIP) allocateCloudIPFor(c, ifaceId);
  TimePoint startedAt = c.now() + c.service.stateDelay();
  // advanceStatus is not enough here, as started_at must be set too. The callback takes the id,
  // not a pointer, since the server may be gone by then, and the status check keeps a delete
  // during creation from being undone.
  c.later([id, startedAt](State& s) {
    Json* o = s.find("servers", id);
    if (o == nullptr || o->value("status", "") != "creating") return;
    (*o)["status"] = "active";
    (*o)["started_at"] = Call::timestamp(startedAt);
  });
  return accepted(render(c, stored));
}

Reply updateServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("server");
  if (!isLive(*server)) return badState(fmt::format("server {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  // Edits go to a copy, so a fault in a later field leaves the stored server untouched.
  Json changed = *server;
  std::vector<std::string> g;
  applyUpdatable(c, in, changed, &g);
  if (!in.ok()) return in.invalid();
  // Without this test an update that omits server_groups would pass an empty list and drop the
  // server from its groups. A null counts as omitted; an explicit [] does clear them.
  if (in.has("server_groups")) setMembership(c, c.param("id"), g);
  *server = std::move(changed);
  return ok(render(c, *server));
}

Reply destroyServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("server");
  const std::string id = c.param("id");
  if (server->value("locked", false)) return lockedReply("server", id);
  if (!isLive(*server)) return badState(fmt::format("server {} is already deleted", id));

  // Links are undone while the record still names its interfaces: their cloud IPs are released
  // before each interface is erased, and _interfaces is then emptied so that render() meets no ids
  // of erased objects.
  setMembership(c, id, {});
  dropLoadBalancerNode(c, id);
  releaseCloudIPs(c, "server", id);
  for (const auto& ifaceId : stringList(server->value("_interfaces", Json::array()))) {
    releaseCloudIPs(c, "interface", ifaceId);
    c.state.erase("interfaces", ifaceId);
  }
  (*server)["_interfaces"] = Json::array();
  for (Json* v : c.state.all("volumes")) {
    if (v->value("_server", "") != id) continue;
    (*v)["_server"] = "";
    // Volumes marked delete_with_server are retired like the server; the others become detached
    // and can serve as a boot volume again, since createServer asks for that status.
    if (v->value("delete_with_server", false)) {
      retire(c, "volumes", v->value("id", ""));
    } else {
      (*v)["boot"] = false;
      (*v)["status"] = "detached";
    }
  }
  // retire() keeps the record for now, so `server` can still be rendered and shows status
  // "deleting".
  retire(c, "servers", id);
  return accepted(render(c, *server));
}

// A power action: the server must be built and not deleted; it then reaches `status`.
Reply power(Call& c, std::string status) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("server");
  // A copy, because the status is overwritten before the old value is compared for started_at.
  // Servers that are creating, deleting or deleted are refused.
  std::string now = server->value("status", "");
  if (now != "active" && now != "inactive") {
    return badState(fmt::format("server {} is {} and cannot be changed now", c.param("id"), now));
  }
  (*server)["status"] = status;
  // Only a change from inactive moves started_at: rebooting an active server keeps the old time,
  // while rebooting a stopped one starts it.
  if (status == "active" && now == "inactive") (*server)["started_at"] = c.timestamp();
  return accepted(render(c, *server));
}

Reply activateConsole(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("server");
  if (!isLive(*server)) return badState(fmt::format("server {} has been deleted", c.param("id")));
  std::string token = randomToken(16);
  (*server)["console_token"] = token;
  (*server)["console_url"] = "https://console.gb1.kestrane.cloud/";
  (*server)["console_token_expires"] = Call::timestamp(c.now() + std::chrono::minutes(15));
  return accepted(render(c, *server));
}

Reply resizeServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("server");
  if (!isLive(*server)) return badState(fmt::format("server {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  auto newType = in.text("new_type");
  const Json* type = nullptr;
  if (!newType) {
    in.fault("new_type is required");
  } else if ((type = findByIdOrHandle(c, "server_types", *newType)) == nullptr) {
    in.fault(fmt::format("server type {} not found", *newType));
  }
  if (!in.ok()) return in.invalid();
  std::uint64_t typeDisk = numberOf(*type, "disk_size");
  // Disks can grow but not shrink: with a type disk of 40960, a boot volume of 20480 is raised to
  // 40960, and one of 61440 is refused. A type disk of 0 leaves the volume size alone.
  if (typeDisk != 0) {
    for (Json* v : c.state.all("volumes")) {
      if (v->value("_server", "") == c.param("id") && v->value("boot", false)) {
        if (numberOf(*v, "size") > typeDisk) {
          return badState(fmt::format("server type {} has a smaller disk than the server", *newType));
        }
        (*v)["size"] = typeDisk;
      }
    }
  }
  (*server)["server_type"] = typeSummary(c, type->value("id", ""));
  return accepted(render(c, *server));
}

}  // namespace

// The power routes share two target states: start, reboot and reset lead to active, stop and
// shutdown to inactive.
void addServerRoutes(Router& r) {
  addReadRoutes(r, "servers", "server", render);
  r.add("POST", "/1.0/servers", createServer);
  r.add("PUT", "/1.0/servers/{id}", updateServer);
  r.add("DELETE", "/1.0/servers/{id}", destroyServer);
  addLockRoutes(r, "servers", "server", render);
  r.add("POST", "/1.0/servers/{id}/start", [](Call& c) { return power(c, "active"); });
  r.add("POST", "/1.0/servers/{id}/stop", [](Call& c) { return power(c, "inactive"); });
  r.add("POST", "/1.0/servers/{id}/shutdown", [](Call& c) { return power(c, "inactive"); });
  r.add("POST", "/1.0/servers/{id}/reboot", [](Call& c) { return power(c, "active"); });
  r.add("POST", "/1.0/servers/{id}/reset", [](Call& c) { return power(c, "active"); });
  r.add("POST", "/1.0/servers/{id}/activate_console", activateConsole);
  r.add("POST", "/1.0/servers/{id}/resize", resizeServer);
}

}  // namespace sim
