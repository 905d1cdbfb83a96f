// /1.0/collaborations: invitations of other users into the caller's account.
#include "sim/collections/identity.h"
#include "sim/service.h"

namespace sim {

namespace {

// Fills a copy, so the summaries go only into the answer while the stored record keeps just the
// ids. An invitation whose address matched no user has no `_user`, and the summary is then asked
// for with an empty id.
Json renderCollaboration(const Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  out["user"] = c.summary("users", stored.value("_user", ""), {"name", "email_address"});
  out["inviter"] = c.summary("users", stored.value("_inviter", ""), {"name", "email_address"});
  return out;
}

// Gives null both for an unknown id and for a record of another account, so the callers answer
// "not found" in either case. The pointer leads into the state, which lets destroy write through
// it.
Json* find(Call& c) {
  Json* col = c.state.find("collaborations", c.param("id"));
  return col != nullptr && col->value("_account", "") == c.account ? col : nullptr;
}

Reply list(Call& c) {
  Json out = Json::array();
  for (const Json* col : c.state.all("collaborations")) {
    if (col->value("_account", "") == c.account) out.push_back(renderCollaboration(c, *col));
  }
  return ok(std::move(out));
}

Reply show(Call& c) {
  Json* col = find(c);
  return col == nullptr ? notFound("collaboration") : ok(renderCollaboration(c, *col));
}

Reply create(Call& c) {
  BodyCheck check(c.body);
  check.string("email", true).oneOf("role", {"admin"});
  if (!check.ok()) return unprocessable(check.errors());
  // The check above has already ensured that this is a non-empty string.
  std::string email = c.body.value("email", "");
  if (email.find('@') == std::string::npos) return unprocessable({"email is invalid"});
  Json col = c.newRecord("collaborations", "col", "collaboration");
  col["email"] = email;
  col["role"] = c.body.value("role", "admin");
  col["role_label"] = "Admin";
  col["status"] = "pending";
  col["started_at"] = nullptr;
  col["finished_at"] = nullptr;
  // Links the invitation to a user with exactly this address, upper and lower case being distinct.
  // Without a match `_user` stays unset; with several, the last one wins.
  for (const Json* u : c.state.all("users")) {
    if (u->value("email_address", "") == email) col["_user"] = u->value("id", "");
  }
  // Only a user principal has a user id to record, so an invitation made by an API client gets no
  // `_inviter`.
  if (c.principal.kind == Principal::Kind::User) col["_inviter"] = c.principal.id;
  return created(renderCollaboration(c, c.state.put("collaborations", std::move(col))));
}

// The record is kept and only changes state: pending becomes cancelled, accepted becomes ended. A
// second DELETE therefore still finds it, but is refused as finished.
Reply destroy(Call& c) {
  Json* col = find(c);
  if (col == nullptr) return notFound("collaboration");
  std::string status = col->value("status", "");
  if (status == "pending") {
    (*col)["status"] = "cancelled";
  } else if (status == "accepted") {
    (*col)["status"] = "ended";
  } else {
    return unprocessable({"The collaboration has already finished"});
  }
  (*col)["finished_at"] = c.timestamp();
  return ok(renderCollaboration(c, *col));
}

// Changes nothing in the state; it checks that the invitation is pending and answers with it as it
// stands.
Reply resend(Call& c) {
  Json* col = find(c);
  if (col == nullptr) return notFound("collaboration");
  if (col->value("status", "") != "pending") return unprocessable({"Only pending invitations can be resent"});
  return ok(renderCollaboration(c, *col));
}

}  // namespace

void addCollaborationRoutes(Router& router) {
  router.add("GET", "/1.0/collaborations", list);
  router.add("POST", "/1.0/collaborations", create);
  router.add("GET", "/1.0/collaborations/{id}", show);
  router.add("DELETE", "/1.0/collaborations/{id}", destroy);
  router.add("POST", "/1.0/collaborations/{id}/resend", resend);
}

}  // namespace sim
