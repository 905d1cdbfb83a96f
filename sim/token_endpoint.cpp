/*
 * Answers token requests by turning a form-encoded body into a Principal and having the service
 * issue tokens for it. Client credentials and scopes are read first, then the grant type selects
 * how the caller is proved: by the API client's own secret, a user's password, or an earlier
 * refresh token. The two user grants also require a known application's secret. Refusals are built
 * by one helper, so they share a JSON shape and the no-cache headers.
 */
#include "sim/token_endpoint.h"

#include <algorithm>
#include <sstream>

#include "sim/form.h"
#include "sim/service.h"

namespace sim {

namespace {

Reply tokenError(int status, std::string_view code, std::string_view description) {
  Reply r{status, Json{{"error", code},
                       {"error_description", description},
                       {"error_uri", "https://docs.kestrane.cloud/reference/oauth#" + std::string(code)}}};
  r.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  return r;
}

struct ClientAuth {
  std::string id;
  std::string secret;
  bool basic = false;
};

Reply invalidClient(const ClientAuth& auth) {
  Reply r = tokenError(401, "invalid_client", "Client authentication failed");
  // RFC 6749 5.2: a client that tried Basic is told the scheme to use.
  if (auth.basic) r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"kestrane\"");
  return r;
}

// Rejecting an empty secret matters because a missing "_secret" reads as "", which would otherwise
// equal it. A null object simply fails, so callers can pass the result of find() directly.
bool secretMatches(const Json* object, const std::string& secret) {
  return object != nullptr && !secret.empty() && object->value("_secret", "") == secret;
}

// Splits on whitespace and refuses the whole text at the first unknown name. Empty text gives an
// empty list, not nullopt, so callers can tell "no scope asked for" from "bad scope".
std::optional<std::vector<std::string>> parseScopes(const std::string& text) {
  std::vector<std::string> scopes;
  std::istringstream in(text);
  for (std::string s; in >> s;) {
    if (std::ranges::find(kKnownScopes, s) == std::end(kKnownScopes)) return std::nullopt;
    scopes.push_back(s);
  }
  return scopes;
}

// Scans users in creation order, so the first match wins if two share a login.
const Json* userByLogin(const State& state, const std::string& login) {
  for (const Json* u : state.all("users")) {
    if (u->value("email_address", "") == login || u->value("id", "") == login) return u;
  }
  return nullptr;
}

Reply granted(Call& c, const Principal& p) {
  Reply r{200, c.service.issue(p)};
  r.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  return r;
}

Reply token(Call& c) {
  if (c.http.get_header_value("Content-Type").find("application/x-www-form-urlencoded") ==
      std::string::npos) {
    return tokenError(400, "invalid_request", "The request must be form-encoded");
  }
  auto form = parseForm(c.http.body);
  auto field = [&](const char* k) { return form.contains(k) ? form.at(k) : std::string(); };

  ClientAuth auth;
  if (auto basic = basicCredentials(c.http.get_header_value("Authorization"))) {
    // Only a client_secret beside Basic credentials counts as a second method; a client_id in the
    // form is then ignored.
    if (form.contains("client_secret")) {
      return tokenError(400, "invalid_request", "Use only one method of client authentication");
    }
    auth = {basic->first, basic->second, true};
  } else {
    auth = {field("client_id"), field("client_secret"), false};
  }

  std::string grant = field("grant_type");
  if (grant.empty()) return tokenError(400, "invalid_request", "The grant_type parameter is missing");
  auto scopes = parseScopes(field("scope"));
  if (!scopes) return tokenError(400, "invalid_scope", "The requested scope is invalid or unknown");

  if (grant == "client_credentials") {
    const Json* client = c.state.find("api_clients", auth.id);
    // The secret check must stay on the left: it fails for a null client, which keeps the
    // revoked_at lookup from dereferencing it. A missing or null revoked_at means the client is
    // active.
    if (!secretMatches(client, auth.secret) || !client->value("revoked_at", Json()).is_null()) {
      return invalidClient(auth);
    }
    return granted(c, Principal{Principal::Kind::ApiClient, auth.id, "", *scopes});
  }
  if (grant != "password" && grant != "refresh_token") {
    return tokenError(400, "unsupported_grant_type", "The authorization grant type is not supported");
  }

  // Users log in through an OAuth application.
  if (!secretMatches(c.state.find("applications", auth.id), auth.secret)) return invalidClient(auth);
  if (grant == "password") {
    if (!form.contains("username") || !form.contains("password")) {
      return tokenError(400, "invalid_request", "The username and password parameters are required");
    }
    const Json* user = userByLogin(c.state, field("username"));
    // A user without a stored password reads as "", so an empty submitted password is refused
    // separately.
    if (user == nullptr || user->value("_password", "") != field("password") || field("password").empty()) {
      return tokenError(400, "invalid_grant", "The provided authorization grant is invalid");
    }
    return granted(c, Principal{Principal::Kind::User, user->value("id", ""), auth.id, *scopes});
  }
  auto principal = c.service.tokens.takeRefresh(field("refresh_token"));
  // A refresh token works only for the application it was issued through, whose id the password
  // grant stored in the principal.
  if (!principal || principal->application != auth.id) {
    return tokenError(400, "invalid_grant", "The refresh token is invalid, expired or revoked");
  }
  // A renewal may narrow the scope, never widen it (RFC 6749 section 6).
  if (!scopes->empty()) {
    for (const auto& s : *scopes) {
      // An empty granted list means no restriction, so asking for "coffra" then passes; with only
      // "infrastructure" granted it is refused.
      if (!principal->scopes.empty() && std::ranges::find(principal->scopes, s) == principal->scopes.end()) {
        return tokenError(400, "invalid_scope", "The requested scope exceeds the scope granted");
      }
    }
    // Reached only when a scope was asked for; without one the renewal keeps the scopes already
    // granted.
    principal->scopes = *scopes;
  }
  return granted(c, *principal);
}

}  // namespace

void registerTokenEndpoint(Router& router) { router.add("POST", "/token/", token); }

}  // namespace sim
