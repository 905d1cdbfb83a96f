// /1.0/images: the operator's official images, public images and the account's own
// snapshots and uploads.
#include <variant>

#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// The keys a client may set, on creation and on update. Others, such as locked, official or owner,
// are not copied from the body; server, volume and http_url are only used to choose the source on
// creation.
constexpr std::initializer_list<const char*> kWritable = {
    "name", "username", "description", "min_ram", "arch", "status", "public", "compatibility_mode"};

bool visible(const Call& c, const Json& image) {
  return image.value("_account", "") == c.account || image.value("public", false);
}

// An image the caller may not see gives the same null as one that does not exist, so the answer
// does not reveal that it is there.
Json* find(Call& c) {
  Json* i = c.state.find("images", c.param("id"));
  return i != nullptr && visible(c, *i) ? i : nullptr;
}

// The image when the caller owns it, else the answer refusing the change.
std::variant<Json*, Reply> writable(Call& c) {
  Json* i = find(c);
  if (i == nullptr) return notFound("image");
  // Getting this far with another owner means the image is public: the caller may read it, so the
  // refusal is a 403 and not a 404.
  if (i->value("_account", "") != c.account)
    return apiError(403, "forbidden", {"The image belongs to another account"});
  return i;
}

BodyCheck checkBody(const Json& body) {
  BodyCheck check(body);
  check.string("name")
      .string("username")
      .string("description")
      .unsignedInt("min_ram")
      .oneOf("arch", {"x86_64", "i686"})
      .oneOf("status", {"available", "deprecated"})
      .boolean("public")
      .boolean("compatibility_mode")
      .string("server")
      .string("volume")
      .string("http_url");
  return check;
}

Reply list(Call& c) {
  Json out = Json::array();
  for (const Json* i : c.state.all("images")) {
    if (visible(c, *i)) out.push_back(*i);
  }
  return ok(std::move(out));
}

Reply show(Call& c) {
  Json* i = find(c);
  return i == nullptr ? notFound("image") : ok(*i);
}

Reply create(Call& c) {
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  // value() throws when a key holds another type, so these reads rely on the check above having
  // passed.
  std::string server = c.body.value("server", "");
  std::string volume = c.body.value("volume", "");
  std::string url = c.body.value("http_url", "");
  // Counts the sources given. None makes 0 and a server with a volume makes 2; both are refused,
  // so the code below can rely on exactly one being set.
  if (int(!server.empty()) + int(!volume.empty()) + int(!url.empty()) != 1) {
    return unprocessable({"Exactly one of server, volume or http_url must be given"});
  }
  if (!server.empty() && c.owned("servers", server) == nullptr)
    return unprocessable({"server " + server + " not found"});
  if (!volume.empty() && c.owned("volumes", volume) == nullptr)
    return unprocessable({"volume " + volume + " not found"});

  Json i = c.newRecord("images", "img", "image");
  i["name"] = "";
  i["username"] = "";
  i["description"] = "";
  i["locked"] = false;
  i["arch"] = "x86_64";
  i["official"] = false;
  i["public"] = false;
  i["owner"] = c.account;
  i["source_trigger"] = "manual";
  // With exactly one source given, an empty url means a server or a volume, and so a snapshot.
  i["source_type"] = url.empty() ? "snapshot" : "upload";
  i["source"] = !server.empty() ? server : !volume.empty() ? volume : url;
  i["virtual_size"] = 0;
  i["disk_size"] = 0;
  i["compatibility_mode"] = false;
  i["licence_name"] = "";
  copyKeys(c.body, i, kWritable);
  // The requested status is kept as the target before "creating" replaces it. A body with
  // "deprecated" is answered as creating and has deprecated as its goal; without a status the goal
  // is available.
  std::string target = i.value("status", "available");
  i["status"] = "creating";
  // The id is read here while i still holds the record; the put below moves it away.
  c.transition("images", i["id"].get<std::string>(), "status", target);
  return accepted(c.state.put("images", std::move(i)));
}

Reply update(Call& c) {
  auto w = writable(c);
  if (auto* r = std::get_if<Reply>(&w)) return std::move(*r);
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  // A reference into the stored state, so the copy takes effect at once. A status sent here is set
  // directly, without the transition used on creation.
  Json& i = *std::get<Json*>(w);
  copyKeys(c.body, i, kWritable);
  return ok(i);
}

Reply destroy(Call& c) {
  auto w = writable(c);
  if (auto* r = std::get_if<Reply>(&w)) return std::move(*r);
  Json& i = *std::get<Json*>(w);
  // Tested before anything changes, so a refused deletion leaves the image as it was until it is
  // unlocked.
  if (i.value("locked", false)) return apiError(409, "locked", {"Cannot delete a locked image"});
  // The record is not erased here: it is answered as deleting, and the transition names deleted as
  // the next status.
  i["status"] = "deleting";
  c.transition("images", i["id"].get<std::string>(), "status", "deleted");
  return accepted(i);
}

// Makes the handler for both lock routes. The flag is captured by value because the handler
// outlives this call. Repeating a lock or unlock succeeds and changes nothing.
Handler locker(bool lock) {
  return [lock](Call& c) -> Reply {
    auto w = writable(c);
    if (auto* r = std::get_if<Reply>(&w)) return std::move(*r);
    Json& i = *std::get<Json*>(w);
    i["locked"] = lock;
    return ok(i);
  };
}

}  // namespace

void addImageRoutes(Router& router) {
  router.add("GET", "/1.0/images", list);
  router.add("POST", "/1.0/images", create);
  router.add("GET", "/1.0/images/{id}", show);
  router.add("PUT", "/1.0/images/{id}", update);
  router.add("DELETE", "/1.0/images/{id}", destroy);
  router.add("PUT", "/1.0/images/{id}/lock_resource", locker(true));
  router.add("PUT", "/1.0/images/{id}/unlock_resource", locker(false));
}

}  // namespace sim
