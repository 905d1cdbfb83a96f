// /1.0/api_clients: OAuth2 client credentials of the account. The secret appears only
// in the answers to create and reset_secret; destroying a client revokes it.
#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// Manages the API clients of the calling account. The find helper limits each lookup to that
// account, and answers go through renderClient, with withSecret adding the stored "_secret" for
// create and resetSecret. A revoked client stays in the state with "revoked_at" set: it can still
// be read and edited but gets no new secret.
constexpr std::size_t kSecretLength = 15;

Json renderClient(const Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  return out;
}

Json withSecret(const Call& c, const Json& stored) {
  Json out = renderClient(c, stored);
  out["secret"] = stored.value("_secret", "");
  return out;
}

// The returned check keeps a reference to the body, so the body must outlive it; c.body does. No
// key is required here.
BodyCheck checkBody(const Json& body) {
  BodyCheck check(body);
  check.string("name").string("description").oneOf("permissions_group", {"full", "storage"});
  return check;
}

Reply list(Call& c) {
  Json out = Json::array();
  for (const Json* a : c.state.all("api_clients")) {
    if (a->value("_account", "") == c.account) out.push_back(renderClient(c, *a));
  }
  return ok(std::move(out));
}

Json* find(Call& c) {
  Json* a = c.state.find("api_clients", c.param("id"));
  // Another account's client gives null, so the caller gets the same answer as for an unknown id.
  return a != nullptr && a->value("_account", "") == c.account ? a : nullptr;
}

Reply show(Call& c) {
  Json* a = find(c);
  return a == nullptr ? notFound("api_client") : ok(renderClient(c, *a));
}

Reply create(Call& c) {
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  Json a = c.newRecord("api_clients", "cli", "api_client");
  // newRecord supplies "created_at", which client records do not carry.
  a.erase("created_at");
  a["name"] = "";
  a["description"] = "";
  a["permissions_group"] = "full";
  a["revoked_at"] = nullptr;
  // Runs after the defaults so that the body can replace them. "_secret" is not among the keys, so
  // a request cannot choose it.
  copyKeys(c.body, a, {"name", "description", "permissions_group"});
  a["_secret"] = randomToken(kSecretLength);
  return created(withSecret(c, c.state.put("api_clients", std::move(a))));
}

Reply update(Call& c) {
  Json* a = find(c);
  if (a == nullptr) return notFound("api_client");
  auto check = checkBody(c.body);
  if (!check.ok()) return unprocessable(check.errors());
  copyKeys(c.body, *a, {"name", "description", "permissions_group"});
  return ok(renderClient(c, *a));
}

Reply destroy(Call& c) {
  Json* a = find(c);
  if (a == nullptr) return notFound("api_client");
  // Deleting again keeps the first revocation time and still succeeds.
  if ((*a)["revoked_at"].is_null()) (*a)["revoked_at"] = c.timestamp();
  return ok(renderClient(c, *a));
}

Reply resetSecret(Call& c) {
  Json* a = find(c);
  if (a == nullptr) return notFound("api_client");
  if (!(*a)["revoked_at"].is_null()) return unprocessable({"The API client has been revoked"});
  (*a)["_secret"] = randomToken(kSecretLength);
  return ok(withSecret(c, *a));
}

}  // namespace

void addApiClientRoutes(Router& router) {
  router.add("GET", "/1.0/api_clients", list);
  router.add("POST", "/1.0/api_clients", create);
  router.add("GET", "/1.0/api_clients/{id}", show);
  router.add("PUT", "/1.0/api_clients/{id}", update);
  router.add("DELETE", "/1.0/api_clients/{id}", destroy);
  router.add("POST", "/1.0/api_clients/{id}/reset_secret", resetSecret);
}

}  // namespace sim
