// /1.0/users: the caller itself (a user) or the users collaborating on the caller's
// account (an API client).
#include <algorithm>

#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

constexpr std::size_t kMinPasswordLength = 8;

// A user sees only itself. An API client sees the users with an accepted collaboration on its
// account, so a pending invitation does not yet show the invited user.
bool visible(const Call& c, const std::string& userId) {
  if (c.principal.kind == Principal::Kind::User) return userId == c.principal.id;
  auto accounts = accountsOfUser(c.state, userId);
  return std::ranges::find(accounts, c.account) != accounts.end();
}

Json renderUser(const Call& c, const Json& stored) {
  Json u = stored;
  Json accounts = Json::array();
  for (const auto& id : accountsOfUser(c.state, stored.value("id", ""))) {
    accounts.push_back(c.summary("accounts", id, {"name", "status"}));
  }
  // This has to come before the next line, which moves the list away. A user without accounts gets
  // null.
  u["default_account"] = accounts.empty() ? Json() : accounts.front();
  u["accounts"] = std::move(accounts);
  if (!u.contains("2fa")) u["2fa"] = Json{{"enabled", false}};
  return u;
}

Reply list(Call& c) {
  Json out = Json::array();
  for (const Json* u : c.state.all("users")) {
    if (visible(c, u->value("id", ""))) out.push_back(renderUser(c, *u));
  }
  return ok(std::move(out));
}

Reply show(Call& c) {
  Json* u = c.state.find("users", c.param("id"));
  // A hidden user gets the same answer as a missing one.
  if (u == nullptr || !visible(c, c.param("id"))) return notFound("user");
  return ok(renderUser(c, *u));
}

Reply update(Call& c) {
  Json* u = c.state.find("users", c.param("id"));
  if (u == nullptr || !visible(c, c.param("id"))) return notFound("user");
  // Comes after the visibility test, so an API client gets 403 only for users it can see and "not
  // found" for the rest.
  if (c.principal.kind != Principal::Kind::User) {
    return apiError(403, "forbidden", {"Only the user may change their own details"});
  }
  // Types are checked first because the reads below expect strings. The second round then collects
  // its own messages, and the record is not touched until both have passed.
  BodyCheck check(c.body);
  check.string("name")
      .string("email_address")
      .string("ssh_key")
      .string("password")
      .string("password_confirmation");
  if (!check.ok()) return unprocessable(check.errors());
  std::vector<std::string> errors;
  if (c.body.contains("password")) {
    std::string password = c.body.value("password", "");
    if (password.size() < kMinPasswordLength) {
      errors.push_back("password is too short (minimum is " + std::to_string(kMinPasswordLength) +
                       " characters)");
    }
    // A missing confirmation reads as empty text, so a new password sent without one is refused.
    if (c.body.value("password_confirmation", "") != password)
      errors.push_back("password_confirmation doesn't match password");
  }
  if (c.body.contains("email_address") && c.body.value("email_address", "").find('@') == std::string::npos) {
    errors.push_back("email_address is invalid");
  }
  if (!errors.empty()) return unprocessable(errors);
  // Only these three keys are copied; others in the body, such as `id`, do not reach the record.
  // The password goes separately under `_password`, and its confirmation is not stored.
  copyKeys(c.body, *u, {"name", "email_address", "ssh_key"});
  if (c.body.contains("password")) (*u)["_password"] = c.body["password"];
  return ok(renderUser(c, *u));
}

}  // namespace

void addUserRoutes(Router& router) {
  router.add("GET", "/1.0/users", list);
  router.add("GET", "/1.0/users/{id}", show);
  router.add("PUT", "/1.0/users/{id}", update);
}

}  // namespace sim
