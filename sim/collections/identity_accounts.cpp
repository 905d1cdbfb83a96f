// /1.0/accounts: the caller's accounts, with their usage figures and the lists of
// what they hold worked out from the other collections at each read.
#include <variant>

#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// Answers the account routes, working out most of an account's content at each read by scanning
// the other collections for records whose "_account" matches. The usage figures leave out records
// that are deleted or failed, whereas the nested lists keep them. For the routes that name an
// account, accessible yields either the stored record or a finished error answer, and the handler
// returns that error or carries on. Only update writes to the stored account; the other handlers
// work on the copy that renderAccount makes.
bool live(const Json& o) {
  std::string status = o.value("status", "");
  return status != "deleted" && status != "failed";
}

// There is no status filter, so a deleted server that is still in the state appears in the
// account's "servers" list although "servers_used" no longer counts it.
Json ownedSummaries(const Call& c, const char* collection, const std::string& account,
                    std::initializer_list<const char*> keys) {
  Json out = Json::array();
  for (const Json* o : c.state.all(collection)) {
    if (o->value("_account", "") == account) out.push_back(c.summary(collection, o->value("id", ""), keys));
  }
  return out;
}

// Gives 0 when the nested type is missing, is null or has no "ram". The object test has to come
// first because value() works only on objects.
unsigned long long nestedRam(const Json& o, const char* typeKey) {
  auto it = o.find(typeKey);
  return it != o.end() && it->is_object() ? it->value("ram", 0ULL) : 0ULL;
}

// The figures and lists are set on a copy, so they replace any stored fields of the same name in
// the answer without being saved. Each call walks several whole collections, and list repeats that
// for every account it shows.
Json renderAccount(const Call& c, const Json& stored) {
  std::string id = stored.value("id", "");
  Json a = stored;
  a["owner"] = c.summary("users", stored.value("_owner", ""), {"name", "email_address"});

  unsigned long long servers = 0, ram = 0, dbs = 0, dbsRam = 0, storage = 0, ips = 0, lbs = 0;
  for (const Json* s : c.state.all("servers")) {
    if (s->value("_account", "") != id || !live(*s)) continue;
    ++servers;
    ram += nestedRam(*s, "server_type");
  }
  for (const Json* d : c.state.all("database_servers")) {
    if (d->value("_account", "") != id || !live(*d)) continue;
    ++dbs;
    dbsRam += nestedRam(*d, "database_server_type");
  }
  // Adds up sizes instead of counting volumes: live volumes of 20480 and 10240 give 30720.
  for (const Json* v : c.state.all("volumes")) {
    if (v->value("_account", "") == id && live(*v)) storage += v->value("size", 0ULL);
  }
  for (const Json* i : c.state.all("cloud_ips")) {
    if (i->value("_account", "") == id && live(*i)) ++ips;
  }
  for (const Json* l : c.state.all("load_balancers")) {
    if (l->value("_account", "") == id && live(*l)) ++lbs;
  }
  a["servers_used"] = servers;
  a["ram_used"] = ram;
  a["dbs_instances_used"] = dbs;
  a["dbs_ram_used"] = dbsRam;
  a["block_storage_used"] = storage;
  a["cloud_ips_used"] = ips;
  a["load_balancers_used"] = lbs;

  a["clients"] =
      ownedSummaries(c, "api_clients", id, {"name", "description", "permissions_group", "revoked_at"});
  a["images"] = ownedSummaries(c, "images", id, {"name", "status", "arch", "created_at"});
  a["servers"] = ownedSummaries(c, "servers", id, {"name", "status", "hostname", "created_at"});
  a["load_balancers"] = ownedSummaries(c, "load_balancers", id, {"name", "status", "created_at"});
  a["database_servers"] = ownedSummaries(c, "database_servers", id, {"name", "status", "created_at"});
  a["database_snapshots"] = ownedSummaries(c, "database_snapshots", id, {"name", "status", "created_at"});
  a["cloud_ips"] = ownedSummaries(c, "cloud_ips", id, {"name", "status", "public_ip"});
  a["server_groups"] = ownedSummaries(c, "server_groups", id, {"name", "created_at"});
  a["firewall_policies"] = ownedSummaries(c, "firewall_policies", id, {"name", "created_at"});
  a["volumes"] = ownedSummaries(c, "volumes", id, {"name", "status", "size"});
  Json users = Json::array();
  for (const Json* col : c.state.all("collaborations")) {
    // Invitations that have not been accepted do not make someone a user of the account.
    if (col->value("_account", "") == id && col->value("status", "") == "accepted") {
      Json u = c.summary("users", col->value("_user", ""), {"name", "email_address"});
      // A collaboration whose user has no summary is left out, so the list holds no null entries.
      if (!u.is_null()) users.push_back(std::move(u));
    }
  }
  a["users"] = std::move(users);
  // Zones belong to no account, so every account lists all of them.
  Json zones = Json::array();
  for (const Json* z : c.state.all("zones"))
    zones.push_back(c.summary("zones", z->value("id", ""), {"handle"}));
  a["zones"] = std::move(zones);
  return a;
}

// The account of the path when the caller may see it, else the error answer.
std::variant<Json*, Reply> accessible(Call& c) {
  std::string id = c.param("id");
  Json* a = c.state.find("accounts", id);
  // An unknown id answers not found, and an existing account the caller may not see answers 403.
  // The existence test comes first, so mayAccess is asked only about accounts that exist.
  if (a == nullptr) return notFound("account");
  if (!mayAccess(c, id)) return apiError(403, "forbidden", {"You do not have access to account " + id});
  return a;
}

Reply list(Call& c) {
  Json out = Json::array();
  for (const Json* a : c.state.all("accounts")) {
    // Accounts the caller may not see are passed over silently, unlike the 403 given when one is
    // asked for by id.
    if (mayAccess(c, a->value("id", ""))) out.push_back(renderAccount(c, *a));
  }
  return ok(std::move(out));
}

Reply show(Call& c) {
  auto a = accessible(c);
  // The variant holds either an answer or a pointer, so once this test has passed, std::get for
  // the pointer cannot throw.
  if (auto* r = std::get_if<Reply>(&a)) return std::move(*r);
  return ok(renderAccount(c, *std::get<Json*>(a)));
}

Reply update(Call& c) {
  auto a = accessible(c);
  if (auto* r = std::get_if<Reply>(&a)) return std::move(*r);
  // One list drives both the check and the copy, so no key can be copied without having been
  // checked. The static storage is needed for a constexpr initializer_list, whose array must not
  // live on the stack.
  static constexpr std::initializer_list<const char*> keys = {"name",
                                                              "address_1",
                                                              "address_2",
                                                              "city",
                                                              "county",
                                                              "postcode",
                                                              "country_code",
                                                              "vat_registration_number",
                                                              "telephone_number"};
  BodyCheck check(c.body);
  for (const char* k : keys) check.string(k);
  // copyKeys writes straight into the stored account, so all the keys must have passed before it
  // runs.
  if (!check.ok()) return unprocessable(check.errors());
  Json& stored = *std::get<Json*>(a);
  copyKeys(c.body, stored, keys);
  return ok(renderAccount(c, stored));
}

Reply resetFtpPassword(Call& c) {
  auto a = accessible(c);
  if (auto* r = std::get_if<Reply>(&a)) return std::move(*r);
  // This is the rendered copy, so what is added to it below stays out of the stored account.
  Json out = renderAccount(c, *std::get<Json*>(a));
  // The new password is shown once, in this answer only.
  out["library_ftp_password"] = randomToken(16);
  return ok(std::move(out));
}

}  // namespace

// Accounts can be read and updated here, but there is no route to create or delete one.
void addAccountRoutes(Router& router) {
  router.add("GET", "/1.0/accounts", list);
  router.add("GET", "/1.0/accounts/{id}", show);
  router.add("PUT", "/1.0/accounts/{id}", update);
  router.add("POST", "/1.0/accounts/{id}/reset_ftp_password", resetFtpPassword);
}

}  // namespace sim
