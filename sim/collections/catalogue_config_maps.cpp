// /1.0/config_maps: named JSON documents of the account.
#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// Create and update share these checks, so both accept the same types for name and data.
BodyCheck checkBody(const Json& body) {
  BodyCheck check(body);
  check.string("name").object("data");
  return check;
}

Reply list(Call& c) { return ok(c.listOwned("config_maps")); }

Reply show(Call& c) {
  Json* m = c.owned("config_maps", c.param("id"));
  return m == nullptr ? notFound("config_map") : ok(*m);
}

Reply create(Call& c) {
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  Json m = c.newRecord("config_maps", "cfg", "config_map");
  // Config maps are shown without a creation time, so the one the common record brings is removed.
  m.erase("created_at");
  // The defaults go in before the client's keys, so a body with just a name still yields an empty
  // data object.
  m["name"] = "";
  m["data"] = Json::object();
  copyKeys(c.body, m, {"name", "data"});
  return created(c.state.put("config_maps", std::move(m)));
}

Reply update(Call& c) {
  Json* m = c.owned("config_maps", c.param("id"));
  // The lookup precedes the body check: an unknown id answers not found even when the body is bad
  // too.
  if (m == nullptr) return notFound("config_map");
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  // m points at the stored record, so this changes it in place; a rejected body has returned by
  // now.
  copyKeys(c.body, *m, {"name", "data"});
  return ok(*m);
}

Reply destroy(Call& c) {
  Json* m = c.owned("config_maps", c.param("id"));
  if (m == nullptr) return notFound("config_map");
  // Copied first, because erasing the record leaves m pointing at nothing.
  Json gone = *m;
  c.state.erase("config_maps", c.param("id"));
  return ok(std::move(gone));
}

}  // namespace

void addConfigMapRoutes(Router& router) {
  router.add("GET", "/1.0/config_maps", list);
  router.add("POST", "/1.0/config_maps", create);
  router.add("GET", "/1.0/config_maps/{id}", show);
  router.add("PUT", "/1.0/config_maps/{id}", update);
  router.add("DELETE", "/1.0/config_maps/{id}", destroy);
}

}  // namespace sim
