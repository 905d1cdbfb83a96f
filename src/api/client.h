// The cloud API client: base URL, authenticating HTTP client, token source and decoding
// mode, and the one JSON exchange every typed operation goes through.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/operations.h"
#include "api/record.h"
#include "common/context.h"
#include "common/error.h"
#include "net/http.h"
#include "net/oauth2/token.h"
#include "net/url.h"

namespace api {

class ClientCore {
 public:
  ClientCore(net::URL baseURL, std::shared_ptr<const net::HttpClient> http,
             std::shared_ptr<const net::oauth2::TokenSource> tokens);
  virtual ~ClientCore() = default;
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // Sent as User-Agent when not empty; set before first use, if at all.
  std::string UserAgent;

  // The API URL, with its account_id query when there is one.
  const net::URL& ResourceBaseURL() const { return baseURL_; }
  const std::shared_ptr<const net::HttpClient>& HTTPClient() const { return http_; }
  // The current access token, renewed first when it has expired.
  kx::Result<std::string> ExtractTokenID(const kx::Context& ctx) const;

  void AllowUnknownFields() { strict_ = false; }
  void DisallowUnknownFields() { strict_ = true; }
  DecodeMode decodeMode() const { return strict_ ? DecodeMode::Strict : DecodeMode::Lenient; }

  // The request of one exchange: the path resolved against the base URL (whose query
  // replaces any in the path), the JSON headers, and the body when given.
  kx::Result<net::HttpRequest> jsonRequest(std::string_view method, std::string_view path,
                                           const std::optional<std::string>& jsonBody) const;
  // Sends it; fails only when no response came back.
  kx::Result<net::HttpResponse> exchange(const kx::Context& ctx, std::string_view method,
                                         std::string_view path,
                                         const std::optional<std::string>& jsonBody) const;

 private:
  net::URL baseURL_;
  std::shared_ptr<const net::HttpClient> http_;
  std::shared_ptr<const net::oauth2::TokenSource> tokens_;
  std::atomic<bool> strict_{false};
};

class Client final : public ClientCore, public Operations {
 public:
  using ClientCore::ClientCore;

 protected:
  // Overrides the core() of every operations mixin (none may declare it yet).
  const ClientCore& core() const { return *this; }
};

}  // namespace api
