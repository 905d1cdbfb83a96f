// The simulator's core: state, routes, tokens, fault rules and the request log, and
// the dispatch of every HTTP request through them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/context.h"
#include "sim/router.h"
#include "sim/sim.h"
#include "sim/state.h"

namespace sim {

// Access and refresh tokens issued by the token endpoint.
class TokenStore {
 public:
  struct Grant {
    Principal principal;
    std::optional<TimePoint> expires;  // access tokens only
  };
  void addAccess(const std::string& token, Grant grant);
  void addRefresh(const std::string& token, Principal principal);
  // The principal of a live access token.
  std::optional<Principal> access(const std::string& token, TimePoint now) const;
  // Consumes a refresh token (each is used once).
  std::optional<Principal> takeRefresh(const std::string& token);
  void clear();
  // Every access and refresh token issued so far, cleared ones included.
  std::vector<std::string> issued() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Grant> access_;
  std::unordered_map<std::string, Principal> refresh_;
  std::vector<std::string> issued_;
};

class Service {
 public:
  explicit Service(const Options& options);

  State state;
  Router router;
  TokenStore tokens;

  // "http(s)://host:port/", set once the port is bound.
  std::string root;
  std::string adminToken;

  const kx::Clock& clock() const { return *clock_; }
  TimePoint now() const { return clock_->now(); }
  std::chrono::milliseconds stateDelay() const { return std::chrono::milliseconds(stateDelayMs_.load()); }
  void setStateDelay(std::chrono::milliseconds d) { stateDelayMs_ = d.count(); }
  int tokenExpiresIn() const { return tokenExpiresIn_.load(); }
  void setTokenExpiresIn(int s) { tokenExpiresIn_ = s; }

  // Issues an access token (and a refresh token for users) and returns the token
  // answer of the token endpoint.
  Json issue(const Principal& principal);

  // The account a principal acts on, with the state lock held: an API client always
  // its own; a user the one `requested` names when it collaborates on it, else its
  // first account. nullopt when there is none it may use.
  std::optional<std::string> actingAccount(const Principal& principal, const std::string& requested) const;

  // Adds the objects of seed JSON ({"collection": [objects...]}), with the state lock held.
  kx::Status loadSeed(std::string_view json);

  kx::Status addFault(FaultRule rule);
  void clearFaults();
  std::vector<LoggedRequest> requests() const;
  void clearRequests();

  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  struct ActiveFault {
    FaultRule rule;
    std::regex pattern;
  };
  std::optional<FaultRule> takeFault(const std::string& method, const std::string& path);
  void record(const httplib::Request& req, int status);
  void serve(const httplib::Request& req, httplib::Response& res);
  void serveApi(const httplib::Request& req, httplib::Response& res, const Router::Match& m);
  void serveAdmin(const httplib::Request& req, httplib::Response& res);

  const kx::Clock* clock_;
  std::atomic<long long> stateDelayMs_;
  std::atomic<int> tokenExpiresIn_;

  std::mutex faultsMutex_;
  std::vector<ActiveFault> faults_;

  mutable std::mutex logMutex_;
  std::vector<LoggedRequest> log_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_{nullptr, std::fclose};
};

// Writes a JSON answer.
void sendJson(httplib::Response& res, int status, const Json& body);

// The /_sim/ requests, once the admin token has been checked (sim/admin.cpp).
void serveAdminRequest(Service& service, const httplib::Request& req, httplib::Response& res);

}  // namespace sim
