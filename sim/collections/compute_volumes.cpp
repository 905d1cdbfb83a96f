// Volumes: blank, from an image or copied from another volume; "creating" then
// "detached"; attach and detach follow after the state delay; grow-only resize.
#include <fmt/format.h>

#include <regex>
#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"
#include "sim/service.h"

namespace sim {
namespace {

// Serves the volume routes over JSON records held in the simulated state. A handler looks up the
// caller's volume, gathers the faults of the request in a BodyReader, and changes the stored
// record only once the checks have passed. Attachment lives in two fields: attach and detach
// change "_server" at once, while "status" is brought into line later by the callback that
// settleAttachment schedules. Between the two moments the fields disagree, so code that asks
// whether a volume is free has to look at both.
constexpr std::uint64_t kDefaultSize = 20480;

// Works on a copy, so the nested account and server never enter the stored record. An empty
// "_server" gives a null server.
Json render(Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  std::string server = stored.value("_server", "");
  out["server"] = server.empty() ? Json(nullptr) : serverSummary(c, server);
  return out;
}

// Points at the stored record itself, so edits through it take effect at once. Callers turn a null
// result into a not-found answer.
Json* findVolume(Call& c) { return c.owned("volumes", c.param("id")); }

// After the state delay the status follows the attachment, whatever it is by then.
void settleAttachment(const Call& c, std::string id) {
  // The callback takes the id by value and looks the volume up again, because a pointer or
  // reference from this call may no longer hold when it runs.
  c.later([id = std::move(id)](State& s) {
    Json* v = s.find("volumes", id);
    if (v == nullptr) return;
    std::string status = v->value("status", "");
    // Any other status found by then is kept, so a late callback cannot overwrite it. If a detach
    // follows an attach within the delay, both callbacks find "_server" empty and write
    // "detached".
    if (status != "attached" && status != "detached") return;
    (*v)["status"] = v->value("_server", "").empty() ? "detached" : "attached";
  });
}

// Shared by create and update. It writes values while it is still collecting faults, so callers
// must pass a scratch record and check in.ok() before storing it.
void applyUpdatable(BodyReader& in, Json& volume) {
  if (auto v = in.text("name")) volume["name"] = *v;
  if (auto v = in.text("description")) volume["description"] = *v;
  if (auto v = in.text("serial")) {
    // The whole text has to match: an empty serial or one of 20 characters passes, one of 21 does
    // not.
    if (!std::regex_match(*v, std::regex(R"([\w.+-]{0,20})")))
      in.fault("serial must be a valid serial number");
    volume["serial"] = *v;
  }
  if (auto v = in.flag("delete_with_server")) volume["delete_with_server"] = *v;
}

// The record stays local until all the checks have run, so one answer can report several faults
// and a refused request stores no volume.
Reply createVolume(Call& c) {
  BodyReader in(c.body);
  Json volume = c.newRecord("volumes", "vol", "volume");
  volume.update(Json{{"name", ""},
                     {"description", ""},
                     {"status", "creating"},
                     {"boot", false},
                     {"delete_with_server", false},
                     {"encrypted", false},
                     {"filesystem_label", ""},
                     {"locked", false},
                     {"source", ""},
                     {"source_type", "raw"},
                     {"storage_type", "network"},
                     {"image", nullptr},
                     {"updated_at", volume["created_at"]},
                     {"deleted_at", nullptr}});
  // The id is the default serial. It has to be set before applyUpdatable, which replaces it when
  // the body brings one.
  volume["serial"] = volume["id"];
  applyUpdatable(in, volume);
  if (auto v = in.flag("encrypted")) volume["encrypted"] = *v;
  auto fsType = in.text("filesystem_type");
  auto fsLabel = in.text("filesystem_label");
  if (fsType && *fsType != "xfs" && *fsType != "ext4") in.fault("filesystem_type must be xfs or ext4");
  if (fsLabel && !fsType) in.fault("filesystem_label needs a filesystem_type");
  // Up to 12 letters, digits, underscores or hyphens; an empty label passes too.
  if (fsLabel && !std::regex_match(*fsLabel, std::regex(R"([\w-]{0,12})"))) {
    in.fault("filesystem_label must be a valid filesystem label");
  }
  if (fsType) volume["filesystem_type"] = *fsType;
  if (fsLabel) volume["filesystem_label"] = *fsLabel;

  auto size = in.number("size");
  auto imageId = in.text("image");
  // A copy of another volume, named by "volume" (or "source").
  auto sourceId = in.text("volume");
  // "source" is read only when "volume" is absent, so "volume" wins if both are sent.
  if (!sourceId) sourceId = in.text("source");
  if (imageId && sourceId) in.fault("only one of image and volume can be the source");
  if ((imageId || sourceId) && fsType) in.fault("filesystem_type cannot be combined with a source");
  // Starting at 1 refuses a size of 0 for a blank volume. A source raises the minimum to its own
  // size, so that its content fits.
  std::uint64_t minimum = 1;
  if (imageId) {
    const Json* image = c.owned("images", *imageId);
    if (image == nullptr) {
      in.fault(fmt::format("image {} not found", *imageId));
    } else if (!usableImage(*image)) {
      in.fault(fmt::format("image {} is {}", *imageId, image->value("status", "")));
    } else {
      minimum = std::max<std::uint64_t>(minimum, numberOf(*image, "disk_size"));
      volume["image"] = c.summary("images", *imageId, {"name", "username", "status"});
      volume["source"] = *imageId;
      volume["source_type"] = "image";
    }
  }
  if (sourceId) {
    const Json* source = c.owned("volumes", *sourceId);
    if (source == nullptr || !isLive(*source)) {
      in.fault(fmt::format("volume {} not found", *sourceId));
    } else {
      minimum = std::max<std::uint64_t>(minimum, numberOf(*source, "size"));
      volume["source"] = *sourceId;
      volume["source_type"] = "volume";
      // The copy keeps the image of the volume it came from. Reading through a const record needs
      // the key to exist, which is why creation sets "image" even when it is null.
      volume["image"] = (*source)["image"];
    }
  }
  if (size && *size < minimum) in.fault(fmt::format("size must be at least {} megabytes", minimum));
  if (!in.ok()) return in.invalid();
  // Without a size, an image of 30000 gives 30000, while one of 5000 or no source at all gives the
  // default of 20480. A given size is used as it is, once it has met the minimum.
  volume["size"] = size.value_or(std::max(minimum, kDefaultSize));

  // The id is copied out first because the next line moves the record away.
  std::string id = volume["id"];
  Json& stored = c.state.put("volumes", std::move(volume));
  // Until the status reaches "detached", attachVolume and resizeVolume refuse the volume.
  advanceStatus(c, "volumes", id, "creating", "detached");
  return accepted(render(c, stored));
}

Reply updateVolume(Call& c) {
  Json* volume = findVolume(c);
  if (volume == nullptr) return notFound("volume");
  if (!isLive(*volume)) return badState(fmt::format("volume {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  // Edits go to a copy because applyUpdatable may write some values before a later one fails; the
  // stored volume is replaced only when all of them are valid.
  Json changed = *volume;
  applyUpdatable(in, changed);
  if (!in.ok()) return in.invalid();
  changed["updated_at"] = c.timestamp();
  *volume = std::move(changed);
  return ok(render(c, *volume));
}

Reply destroyVolume(Call& c) {
  Json* volume = findVolume(c);
  if (volume == nullptr) return notFound("volume");
  const std::string id = c.param("id");
  if (volume->value("locked", false)) return lockedReply("volume", id);
  if (!isLive(*volume)) return badState(fmt::format("volume {} is already deleted", id));
  // Detach empties "_server" at once, so a volume can be deleted right after it, before its status
  // has settled.
  if (!volume->value("_server", "").empty())
    return badState(fmt::format("volume {} is attached to a server", id));
  retire(c, "volumes", id);
  return accepted(render(c, *volume));
}

Reply attachVolume(Call& c) {
  Json* volume = findVolume(c);
  if (volume == nullptr) return notFound("volume");
  BodyReader in(c.body);
  auto serverId = in.text("server");
  bool boot = in.flag("boot").value_or(false);
  if (!serverId) in.fault("server is required");
  if (!in.ok()) return in.invalid();
  const Json* server = c.owned("servers", *serverId);
  if (server == nullptr || !isLive(*server))
    return unprocessable({fmt::format("server {} not found", *serverId)});
  // Both tests are needed. Just after an attach the status still reads "detached" but "_server" is
  // set; just after a detach "_server" is empty but the status still reads "attached".
  if (volume->value("status", "") != "detached" || !volume->value("_server", "").empty()) {
    return badState(
        fmt::format("volume {} is {} and cannot be attached", c.param("id"), volume->value("status", "")));
  }
  // A server can have one boot volume. The volume being attached cannot match here, since its own
  // "_server" was just found empty.
  if (boot) {
    for (const Json* v : c.state.all("volumes")) {
      if (v->value("_server", "") == *serverId && v->value("boot", false)) {
        return badState(fmt::format("server {} already has a boot volume", *serverId));
      }
    }
  }
  (*volume)["_server"] = *serverId;
  (*volume)["boot"] = boot;
  (*volume)["updated_at"] = c.timestamp();
  settleAttachment(c, c.param("id"));
  return accepted(render(c, *volume));
}

// Detaching a volume that is not attached is accepted and changes nothing, so a
// client may always detach before it attaches or deletes.
Reply detachVolume(Call& c) {
  Json* volume = findVolume(c);
  if (volume == nullptr) return notFound("volume");
  if (!isLive(*volume)) return badState(fmt::format("volume {} has been deleted", c.param("id")));
  // Clearing "boot" together with "_server" lets the server take another boot volume straight
  // away.
  if (!volume->value("_server", "").empty()) {
    (*volume)["_server"] = "";
    (*volume)["boot"] = false;
    (*volume)["updated_at"] = c.timestamp();
    settleAttachment(c, c.param("id"));
  }
  return accepted(render(c, *volume));
}

Reply resizeVolume(Call& c) {
  Json* volume = findVolume(c);
  if (volume == nullptr) return notFound("volume");
  BodyReader in(c.body);
  auto from = in.number("from");
  auto to = in.number("to");
  if (!from) in.fault("from is required");
  if (!to) in.fault("to is required");
  if (!in.ok()) return in.invalid();
  const std::string status = volume->value("status", "");
  // This shuts out volumes still being created as well as deleted ones.
  if (status != "attached" && status != "detached") {
    return badState(fmt::format("volume {} is {} and cannot be resized", c.param("id"), status));
  }
  std::uint64_t current = numberOf(*volume, "size");
  // The client must name the size it believes is current, so a request based on an outdated figure
  // is refused. With a current size of 20480, from 20480 to 40960 is accepted, and from 10240 is
  // refused whatever the target.
  if (*from != current)
    return unprocessable({fmt::format("from ({}) is not the current size ({})", *from, current)});
  if (*to < *from)
    return unprocessable({fmt::format("to ({}) must not be smaller than from ({})", *to, *from)});
  (*volume)["size"] = *to;
  (*volume)["updated_at"] = c.timestamp();
  return accepted(render(c, *volume));
}

}  // namespace

void addVolumeRoutes(Router& r) {
  addReadRoutes(r, "volumes", "volume", render);
  r.add("POST", "/1.0/volumes", createVolume);
  r.add("PUT", "/1.0/volumes/{id}", updateVolume);
  r.add("DELETE", "/1.0/volumes/{id}", destroyVolume);
  addLockRoutes(r, "volumes", "volume", render);
  r.add("POST", "/1.0/volumes/{id}/attach", attachVolume);
  r.add("POST", "/1.0/volumes/{id}/detach", detachVolume);
  r.add("POST", "/1.0/volumes/{id}/resize", resizeVolume);
}

}  // namespace sim
