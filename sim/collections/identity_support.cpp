/*
 * Holds the rules that identity handlers share for account access and for checking JSON bodies.
 * Membership is worked out from accepted collaborations on each call, so a change of a
 * collaboration's status takes effect at once. BodyCheck gathers messages over a chain of calls,
 * and the handler reads them after the last check, before it writes anything with copyKeys.
 */
#include <algorithm>

#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

// The result follows the order of the collaborations, and renderUser takes the first entry as the
// default account. Pending, cancelled and ended collaborations give no membership.
std::vector<std::string> accountsOfUser(const State& state, const std::string& userId) {
  std::vector<std::string> out;
  for (const Json* c : state.all("collaborations")) {
    if (c->value("_user", "") == userId && c->value("status", "") == "accepted")
      out.push_back(c->value("_account", ""));
  }
  return out;
}

// A user is judged by memberships alone, whatever account the call is for; any other principal
// reaches just the call's own account.
bool mayAccess(const Call& c, const std::string& accountId) {
  if (c.principal.kind == Principal::Kind::User) {
    auto accounts = accountsOfUser(c.state, c.principal.id);
    return std::ranges::find(accounts, accountId) != accounts.end();
  }
  return accountId == c.account;
}

// A null body passes here, but required keys still fail later because they count as missing.
BodyCheck::BodyCheck(const Json& body) : body_(body) {
  if (!body_.is_null() && !body_.is_object()) errors_.push_back("The request body must be a JSON object");
}

namespace {
// An explicit JSON null is treated like an absent key, so optional checks let it pass.
const Json* field(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? nullptr : &*it;
}
}  // namespace

// An empty string is refused only when the key is required.
BodyCheck& BodyCheck::string(const char* key, bool required) {
  const Json* v = field(body_, key);
  if (v == nullptr) {
    if (required) errors_.push_back(std::string(key) + " is required");
  } else if (!v->is_string()) {
    errors_.push_back(std::string(key) + " must be a string");
  } else if (required && v->get_ref<const std::string&>().empty()) {
    errors_.push_back(std::string(key) + " can't be blank");
  }
  return *this;
}

BodyCheck& BodyCheck::boolean(const char* key) {
  if (const Json* v = field(body_, key); v != nullptr && !v->is_boolean()) {
    errors_.push_back(std::string(key) + " must be true or false");
  }
  return *this;
}

BodyCheck& BodyCheck::unsignedInt(const char* key) {
  if (const Json* v = field(body_, key); v != nullptr && !v->is_number_unsigned()) {
    errors_.push_back(std::string(key) + " must be a non-negative whole number");
  }
  return *this;
}

BodyCheck& BodyCheck::object(const char* key) {
  if (const Json* v = field(body_, key); v != nullptr && !v->is_object()) {
    errors_.push_back(std::string(key) + " must be a JSON object");
  }
  return *this;
}

BodyCheck& BodyCheck::oneOf(const char* key, std::initializer_list<const char*> values) {
  const Json* v = field(body_, key);
  if (v == nullptr) return *this;
  bool known = v->is_string() && std::ranges::any_of(values, [&](const char* x) { return *v == x; });
  if (!known) {
    std::string list;
    for (const char* x : values) list += (list.empty() ? "" : ", ") + std::string(x);
    errors_.push_back(std::string(key) + " must be one of: " + list);
  }
  return *this;
}

// Absent keys leave the target as it was, but a null is copied. Types are not looked at, so check
// the body first.
void copyKeys(const Json& body, Json& target, std::initializer_list<const char*> keys) {
  if (!body.is_object()) return;
  for (const char* k : keys) {
    if (auto it = body.find(k); it != body.end()) target[k] = *it;
  }
}

}  // namespace sim
