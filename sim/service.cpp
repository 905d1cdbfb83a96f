/*
 * Takes each HTTP request through the admin check, the fault rules, routing and a handler, and
 * logs the ones outside /_sim/. handle asks takeFault first, then serve, which passes /1.0/ paths
 * to serveApi for token, scope and account checks and calls other handlers directly. Handlers run
 * with the state mutex held, after settle has brought the state up to the present; replies are
 * written once it is released. Tokens, fault rules and the log have a mutex each, so they can be
 * read or changed without the state lock.
 */
#include "sim/service.h"

#include <absl/strings/match.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "sim/collections/registry.h"
#include "sim/masking.h"
#include "sim/object_store.h"
#include "sim/token_endpoint.h"

namespace sim {

void TokenStore::addAccess(const std::string& token, Grant grant) {
  std::lock_guard lock(mutex_);
  access_[token] = std::move(grant);
  issued_.push_back(token);
}

void TokenStore::addRefresh(const std::string& token, Principal principal) {
  std::lock_guard lock(mutex_);
  refresh_[token] = std::move(principal);
  issued_.push_back(token);
}

std::vector<std::string> TokenStore::issued() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

std::optional<Principal> TokenStore::access(const std::string& token, TimePoint now) const {
  std::lock_guard lock(mutex_);
  auto it = access_.find(token);
  // The expiry instant itself counts as expired: a token that expires at 12:00:00 is refused at
  // 12:00:00. A grant without an expiry lasts until clear().
  if (it == access_.end() || (it->second.expires && *it->second.expires <= now)) return std::nullopt;
  return it->second.principal;
}

// Lookup and erase share one lock, so two requests racing with the same refresh token cannot both
// get the principal.
std::optional<Principal> TokenStore::takeRefresh(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = refresh_.find(token);
  if (it == refresh_.end()) return std::nullopt;
  Principal p = std::move(it->second);
  refresh_.erase(it);
  return p;
}

void TokenStore::clear() {
  std::lock_guard lock(mutex_);
  access_.clear();
  refresh_.clear();
}

Service::Service(const Options& options)
    : adminToken(options.adminToken),
      clock_(options.clock != nullptr ? options.clock : &kx::systemClock()),
      stateDelayMs_(options.stateDelay.count()),
      tokenExpiresIn_(options.tokenExpiresIn) {
  // Append mode keeps the lines of earlier runs. If the open fails the pointer stays null and
  // record() skips the file.
  if (!options.logFile.empty()) logFile_.reset(std::fopen(options.logFile.c_str(), "a"));
  registerTokenEndpoint(router);
  registerObjectStore(router);
  registerIdentityCollections(router);
  registerCatalogueCollections(router);
  registerComputeCollections(router);
  registerNetworkCollections(router);
  registerDatabaseCollections(router);
}

Json Service::issue(const Principal& principal) {
  std::string access = randomToken(40);
  // Read once, so that the stored expiry and expires_in agree even if setTokenExpiresIn runs
  // meanwhile. Zero or less gives a token that does not expire and an answer without expires_in.
  int lifetime = tokenExpiresIn();
  TokenStore::Grant grant{principal, std::nullopt};
  if (lifetime > 0) grant.expires = now() + std::chrono::seconds(lifetime);
  tokens.addAccess(access, grant);
  Json answer{{"access_token", access}, {"token_type", "Bearer"}};
  if (lifetime > 0) answer["expires_in"] = lifetime;
  if (!principal.scopes.empty()) {
    std::string scope;
    // Joins with single spaces: the scopes "a" and "b" become "a b".
    for (const auto& s : principal.scopes) scope += (scope.empty() ? "" : " ") + s;
    answer["scope"] = scope;
  }
  if (principal.kind == Principal::Kind::User) {
    std::string refresh = randomToken(40);
    tokens.addRefresh(refresh, principal);
    answer["refresh_token"] = refresh;
  }
  return answer;
}

std::optional<std::string> Service::actingAccount(const Principal& p, const std::string& requested) const {
  if (p.kind == Principal::Kind::ApiClient) {
    const Json* client = state.find("api_clients", p.id);
    // A missing or null revoked_at means the client is live. This is checked on each API request,
    // so a revocation also stops tokens that were issued before it.
    if (client == nullptr || !client->value("revoked_at", Json()).is_null()) return std::nullopt;
    return client->value("_account", "");
  }
  std::vector<std::string> accounts;
  for (const Json* c : state.all("collaborations")) {
    // A collaboration in another status, or with none, gives no access.
    if (c->value("_user", "") == p.id && c->value("status", "") == "accepted") {
      accounts.push_back(c->value("_account", ""));
    }
  }
  if (requested.empty()) {
    if (accounts.empty()) return std::nullopt;
    return accounts.front();
  }
  if (std::ranges::find(accounts, requested) == accounts.end()) return std::nullopt;
  return requested;
}

// The pattern is compiled before the lock is taken: a bad one returns an error with the rules
// untouched, and requests match against the ready regex instead of building it each time.
kx::Status Service::addFault(FaultRule rule) {
  std::regex re;
  try {
    re = std::regex(rule.pathPattern);
  } catch (const std::regex_error& e) {
    return kx::fail("invalid fault path pattern " + rule.pathPattern + ": " + e.what());
  }
  std::lock_guard lock(faultsMutex_);
  faults_.push_back(ActiveFault{std::move(rule), std::move(re)});
  return {};
}

void Service::clearFaults() {
  std::lock_guard lock(faultsMutex_);
  faults_.clear();
}

// The earliest added rule that matches wins, and later ones keep their count. regex_match needs
// the whole path, so "/1.0/servers" does not match "/1.0/servers/x".
std::optional<FaultRule> Service::takeFault(const std::string& method, const std::string& path) {
  std::lock_guard lock(faultsMutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->rule.method.empty() && it->rule.method != method) continue;
    if (!std::regex_match(path, it->pattern)) continue;
    // Copied before the erase below destroys the original. A count of 2 covers two requests; a
    // count of 0 or less still fires once, because the test comes after the decrement.
    FaultRule rule = it->rule;
    if (--it->rule.count <= 0) faults_.erase(it);
    return rule;
  }
  return std::nullopt;
}

std::vector<LoggedRequest> Service::requests() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

void Service::clearRequests() {
  std::lock_guard lock(logMutex_);
  log_.clear();
}

void Service::record(const httplib::Request& req, int status) {
  LoggedRequest entry;
  entry.method = req.method;
  entry.path = req.path;
  // target is still percent-encoded and includes the query: "/a%2Fb?x=1" gives "/a%2Fb". Without a
  // '?', find returns npos and substr keeps the whole target.
  entry.rawPath = req.target.substr(0, req.target.find('?'));
  entry.query = maskQuery(req);
  for (const auto& [k, v] : req.headers) {
    // Headers httplib adds for its own bookkeeping are not the client's.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    entry.headers.emplace_back(k, maskHeader(k, v));
  }
  entry.body = maskBody(req.get_header_value("Content-Type"), req.body);
  entry.status = status;
  entry.connection = req.remote_addr + ":" + std::to_string(req.remote_port);
  // One lock covers the file and the list, so both hold the requests in the same order. Masking is
  // already done by now.
  std::lock_guard lock(logMutex_);
  if (logFile_) {
    std::string line = Call::timestamp(now()) + " " + entry.method + " " + entry.path +
                       (entry.query.empty() ? "" : "?" + entry.query) + " " + std::to_string(status);
    std::fprintf(logFile_.get(), "%s\n", line.c_str());
    std::fflush(logFile_.get());
  }
  log_.push_back(std::move(entry));
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

namespace {

// Returns an empty string for a missing header, another scheme or "Bearer " with nothing after it;
// callers treat that as no token. The scheme is matched in any letter case.
std::string bearerToken(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  constexpr absl::string_view prefix = "bearer ";
  if (auth.size() <= prefix.size() || !absl::StartsWithIgnoreCase(auth, prefix)) return {};
  return auth.substr(prefix.size());
}

void unauthorized(httplib::Response& res, std::string_view description) {
  res.set_header("WWW-Authenticate", "Bearer realm=\"kestrane\", error=\"invalid_token\"");
  sendJson(res, 401, Json{{"error", "invalid_token"}, {"error_description", description}});
}

// For equal lengths the loop reads each byte pair and collects differences, so its length does not
// depend on where the first mismatch is. "ab" against "ac" leaves diff at 1.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void writeReply(httplib::Response& res, Reply reply) {
  res.status = reply.status;
  for (auto& [k, v] : reply.headers) res.set_header(k, v);
  if (reply.raw) {
    // An empty raw 204 gets no content and so no Content-Type; an empty raw reply with another
    // status still gets one.
    if (!reply.raw->empty() || reply.status != 204) res.set_content(*reply.raw, reply.contentType);
    return;
  }
  res.set_content(publicJSON(reply.body), reply.contentType);
}

}  // namespace

void Service::handle(const httplib::Request& req, httplib::Response& res) {
  // Comes before the fault rules, so a ".*" rule is neither used up by an admin request nor able
  // to block the call that clears it.
  if (req.path.starts_with("/_sim/")) {
    serveAdmin(req, res);
    return;
  }
  if (auto fault = takeFault(req.method, req.path)) {
    // Serving first keeps the request's effects on the state; the branches below then replace the
    // answer. Drop wins over malformed body, which wins over status.
    if (fault->afterServing) serve(req, res);
    // Waits on the service's clock, with neither the fault lock nor the state lock held, so other
    // requests go on.
    if (fault->delay.count() > 0) clock_->sleepFor(fault->delay, kx::Context::background());
    if (fault->dropConnection) {
      record(req, 0);
      res.status = 200;
      // The body may be left from serve() above, and httplib would send it instead of asking the
      // provider. The provider promises 64 bytes and then fails, which cuts the answer off after
      // its headers.
      res.body.clear();
      res.set_content_provider(64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (fault->malformedBody) {
      record(req, 200);
      res.status = 200;
      res.set_content("{\"id\": \"srv-trunc", "application/json");
      return;
    }
    if (fault->status != 0) {
      record(req, fault->status);
      res.status = fault->status;
      if (!fault->location.empty()) res.set_header("Location", fault->location);
      res.set_content(fault->body, "application/json");
      return;
    }
    // The request has already been carried out, so falling through to serve() would run it twice.
    // A rule with only a delay does fall through.
    if (fault->afterServing) {
      record(req, res.status);
      return;
    }
  }
  serve(req, res);
  record(req, res.status);
}

void Service::serve(const httplib::Request& req, httplib::Response& res) {
  auto m = router.match(req.method, req.path);
  if (!m) {
    writeReply(res, apiError(404, "not_found", {"No route for " + req.path}));
    return;
  }
  // The path is known but not for this method, hence 405 and not 404.
  if (m->handler == nullptr) {
    writeReply(res, apiError(405, "method_not_allowed", {req.method + " is not allowed on " + req.path}));
    return;
  }
  if (req.path.starts_with("/1.0/")) {
    serveApi(req, res, *m);
    return;
  }
  // Token endpoint and object store check their own credentials.
  Call call{req, std::move(m->params), nullptr, {}, {}, state, *this};
  Reply reply;
  {
    std::lock_guard lock(state.mutex());
    state.beginSection();
    // Applies the transitions due by now, so the handler does not see an outdated status.
    state.settle(now());
    reply = (*m->handler)(call);
  }
  writeReply(res, std::move(reply));
}

// The checks run in a fixed order: token (401), scope (403), body (400), account (403). A bad body
// sent without a token therefore answers 401.
void Service::serveApi(const httplib::Request& req, httplib::Response& res, const Router::Match& m) {
  std::string token = bearerToken(req);
  if (token.empty()) {
    unauthorized(res, "The request requires a bearer access token");
    return;
  }
  auto principal = tokens.access(token, now());
  if (!principal) {
    unauthorized(res, "The access token is invalid or has expired");
    return;
  }
  // An empty scope list means no restriction; a list that lacks "infrastructure" is refused.
  if (!principal->scopes.empty() &&
      std::ranges::find(principal->scopes, "infrastructure") == principal->scopes.end()) {
    writeReply(res, apiError(403, "forbidden", {"The access token does not carry the infrastructure scope"}));
    return;
  }
  Json body = nullptr;
  if (!req.body.empty()) {
    // The false argument turns parse exceptions off, so bad text comes back as a discarded value.
    // An empty body skips this and reaches the handler as null.
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      writeReply(res, apiError(400, "invalid_json", {"The request body is not valid JSON"}));
      return;
    }
  }
  Reply reply;
  {
    std::lock_guard lock(state.mutex());
    state.beginSection();
    state.settle(now());
    // Resolved under the same lock as the handler call, so access cannot be withdrawn between the
    // check and the work.
    auto account = actingAccount(*principal, req.get_param_value("account_id"));
    const Json* client = principal->kind == Principal::Kind::ApiClient
                             ? std::as_const(state).find("api_clients", principal->id)
                             : nullptr;
    if (!account) {
      reply = apiError(403, "forbidden", {"You do not have access to the requested account"});
    } else if (client != nullptr && client->value("permissions_group", "") == "storage") {
      reply = apiError(403, "forbidden", {"This API client may only use the object store"});
    } else {
      Call call{req, m.params, std::move(body), std::move(*account), std::move(*principal), state, *this};
      reply = (*m.handler)(call);
    }
  }
  writeReply(res, std::move(reply));
}

void Service::serveAdmin(const httplib::Request& req, httplib::Response& res) {
  std::string given = req.get_header_value("X-Sim-Admin-Token");
  if (given.empty()) given = bearerToken(req);
  // Without the empty check, an unset admin token would equal a missing header and open the
  // interface. A refusal answers 404, like an unknown route.
  if (adminToken.empty() || !constantTimeEqual(given, adminToken)) {
    sendJson(res, 404, Json{{"error_name", "not_found"}, {"errors", {"No route for " + req.path}}});
    return;
  }
  serveAdminRequest(*this, req, res);
}

}  // namespace sim
