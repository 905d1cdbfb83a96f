// HTTP requests and responses as plain values, and the client interface that the
// transport, the tracing wrapper and the OAuth2 authenticating client implement.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/answer_memory.h"
#include "common/context.h"
#include "common/error.h"

namespace net {

// Header fields in order; names compare without regard to letter case.
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Replaces every field of that name.
  void set(std::string_view name, std::string value);
  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  void remove(std::string_view name);
  // The first value of that name, or "".
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Reads at most this many bytes of the response body and drops the rest.
  std::optional<std::size_t> bodyLimit;
  // Sending it twice does no more than sending it once, whatever its method says (a token
  // request, an object-store metadata POST): it may be repeated after any lost answer.
  bool repeatable = false;
};

// GET, HEAD, PUT, DELETE, OPTIONS, and any request marked repeatable.
bool mayRepeat(const HttpRequest& req);

struct HttpResponse {
  int status = 0;
  std::string statusText;  // "404 Not Found"
  Headers headers;
  std::string body;
  std::string url;  // the URL the response came from
  // The answer came to a repeat of the request: an earlier try may have taken effect.
  bool repeated = false;
  // The body's share of the process's answer pool, which decoding the body grows; absent for
  // answers that no transport read.
  std::shared_ptr<kx::AnswerMemory> memory;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails only when no response was obtained (connection, cancellation, token request).
  [[nodiscard]] virtual kx::Result<HttpResponse> send(const kx::Context& ctx,
                                                      const HttpRequest& req) const = 0;
};

// A request that ended without an answer: no connection, a connection that broke, or
// silence past the idle limit. Always worth another try for a request that may be repeated;
// for any other, only when it never reached the cloud.
class NoAnswerError : public kx::ErrorDetail {
 public:
  std::string message;
  // False only when the failure came before any of the request could have left (the
  // name did not resolve, the connection was refused or never made), so that even a POST
  // can be repeated. True means the cloud may have carried it out.
  bool requestSent = true;
  std::string text() const override { return message; }
  std::string typeName() const override { return "*url.Error"; }
  bool transient() const override { return true; }
};

// Answers that prove the request was not carried out (429 Too Many Requests, 503 Service
// Unavailable): any request may be sent again after one.
bool provesNotCarriedOut(int status);
// Answers a gateway gives when it lost the cloud's (502 Bad Gateway, 504 Gateway Timeout):
// the cloud may have carried the request out.
bool leavesOutcomeOpen(int status);

// "404 Not Found" for a code without a reason phrase of its own.
std::string standardStatusText(int code);

// `Get "https://api/1.0/servers"`: how failures of a request without an answer begin.
std::string describeRequest(const HttpRequest& req);

// What token requests and API requests go through: the context their token source keeps,
// the HTTP client found there (the default transport when absent), and the clock that
// token expiry reads (the system clock when absent).
struct HttpContext {
  kx::Context context = kx::Context::background();
  std::shared_ptr<const HttpClient> client;
  const kx::Clock* clock = nullptr;

  const HttpClient& httpClient() const;
  const kx::Clock& tokenClock() const { return clock != nullptr ? *clock : kx::systemClock(); }
};

}  // namespace net
