// A local Kestrane Cloud for tests and demos: the REST API under /1.0/, the OAuth2
// token endpoint under /token/, the Coffra object store under /v1/<account>/ and an
// admin interface under /_sim/, all served from one loopback address.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace sim {

struct Options {
  // host:port; port 0 picks a free one.
  std::string listen = "127.0.0.1:0";
  // How long asynchronous objects stay in their transitional states.
  std::chrono::milliseconds stateDelay{0};
  // Replaces the built-in seed (same format as sim/seed_default.json).
  std::optional<std::string> seedJSON;
  // Serve HTTPS with a freshly generated self-signed certificate.
  bool tls = false;
  // Guards /_sim/; empty leaves the admin interface closed over HTTP (the library
  // calls below always work).
  std::string adminToken;
  // Lifetime, in seconds, written into token answers; 0 omits expires_in.
  int tokenExpiresIn = 3600;
  // When set, every request is also appended to this file, one masked line each.
  std::string logFile;
  // Source of time for state transitions and token expiry; nullptr is the real clock.
  // Must outlive the simulator.
  const kx::Clock* clock = nullptr;
};

// One answer given in place of the real one for the next `count` matching requests.
struct FaultRule {
  std::string method;       // "GET", ...; empty matches any method
  std::string pathPattern;  // ECMAScript regex matched against the whole path
  int count = 1;
  // Answer status; 0 serves the request as usual (after the delay).
  int status = 0;
  std::string body;                    // answer body with `status` (sent as application/json)
  std::string location;                // a Location header with `status`: a redirect
  std::chrono::milliseconds delay{0};  // wait before answering
  bool dropConnection = false;         // close the connection mid-answer
  bool malformedBody = false;          // a 200 with a body that is not JSON
  // Carry the request out first, then give the fault in place of its answer: the answer a
  // failing gateway or a broken connection loses on the way back.
  bool afterServing = false;
};

// One request as the simulator saw it, with secrets masked.
struct LoggedRequest {
  std::string method;
  std::string path;     // percent-decoded, as routed
  std::string rawPath;  // as sent, escapes kept: what the client meant as one segment
  std::string query;    // raw query string, secrets masked
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // form fields with secrets masked
  int status = 0;    // status of the answer
  // The client's address and port: requests that share it came over one connection.
  std::string connection;
};

class Simulator {
 public:
  static kx::Result<std::unique_ptr<Simulator>> start(Options options);
  ~Simulator();  // stops

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The root all three services live under, e.g. "http://127.0.0.1:PORT/": the value
  // of the provider's apiurl and coffra_url settings.
  std::string apiURL() const;
  // The OAuth2 token URL ("<root>token/").
  std::string tokenURL() const;
  // The base of the object store (same root; containers live under /v1/<account>/).
  std::string storageURL() const;
  std::uint16_t port() const;
  // PEM of the self-signed certificate when serving TLS, else empty.
  std::string certificatePEM() const;

  // Adds or replaces objects from seed JSON ({"collection": [objects...]}).
  kx::Status seed(std::string_view json);
  // The stored object (internal keys beginning with "_" included), if any.
  std::optional<nlohmann::json> object(std::string_view collection, std::string_view id) const;
  std::vector<std::string> listIds(std::string_view collection) const;
  // Inserts or replaces one object (it must have an "id").
  kx::Status putObject(std::string_view collection, nlohmann::json object);

  void setStateDelay(std::chrono::milliseconds delay);
  void setTokenExpiresIn(int seconds);
  // A token for an API client, as if it had used the client-credentials grant.
  kx::Result<std::string> issueToken(std::string_view apiClientId);
  // Revokes every token issued so far.
  void revokeTokens();
  // Every access and refresh token issued so far (for tests that prove none leaks).
  std::vector<std::string> issuedTokens() const;

  // Object store: adds an object to a container, which must exist.
  kx::Status putStorageObject(std::string_view account, std::string_view container, std::string_view name,
                              std::string_view content);

  // Fails when the path pattern is not a valid regular expression.
  kx::Status addFault(FaultRule rule);
  void clearFaults();

  std::vector<LoggedRequest> requests() const;
  void clearRequests();

  // Stops serving; idempotent.
  void stop();

  struct Impl;

 private:
  explicit Simulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
