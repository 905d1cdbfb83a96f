// The cloud API client: base URL, authenticating HTTP client, token source and decoding
// mode, and the one JSON exchange every typed operation goes through. The operations
// themselves are free functions, one header per collection (api/servers.h, ...).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/decode_mode.h"
#include "common/context.h"
#include "common/error.h"
#include "net/http.h"
#include "net/oauth2/token.h"
#include "net/url.h"

namespace api {

class Client final {
 public:
  Client(net::URL baseURL, std::shared_ptr<const net::HttpClient> http,
         std::shared_ptr<const net::oauth2::TokenSource> tokens);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sent as User-Agent when not empty; set before first use, if at all.
  std::string UserAgent;

  // The API URL, with its account_id query when there is one.
  const net::URL& resourceBaseURL() const { return baseURL_; }
  const std::shared_ptr<const net::HttpClient>& httpClient() const { return http_; }
  // The current access token, renewed first when it has expired.
  [[nodiscard]] kx::Result<std::string> extractTokenID(const kx::Context& ctx) const;
  // The same token with its type and expiry.
  [[nodiscard]] kx::Result<net::oauth2::Token> currentToken(const kx::Context& ctx) const;
  // An access token other than `rejected`, which a service refused: renewed unless another
  // request already did.
  [[nodiscard]] kx::Result<std::string> renewTokenID(const kx::Context& ctx,
                                                     const std::string& rejected) const;

  void allowUnknownFields() { strict_ = false; }
  void disallowUnknownFields() { strict_ = true; }
  DecodeMode decodeMode() const { return strict_ ? DecodeMode::Strict : DecodeMode::Lenient; }

  // The request of one exchange: the path resolved against the base URL (whose query
  // replaces any in the path), the JSON headers, and the body when given.
  [[nodiscard]] kx::Result<net::HttpRequest> jsonRequest(std::string_view method, std::string_view path,
                                                         const std::optional<std::string>& jsonBody) const;
  // Sends it; fails only when no response came back.
  [[nodiscard]] kx::Result<net::HttpResponse> exchange(const kx::Context& ctx, std::string_view method,
                                                       std::string_view path,
                                                       const std::optional<std::string>& jsonBody) const;

 private:
  net::URL baseURL_;
  std::shared_ptr<const net::HttpClient> http_;
  std::shared_ptr<const net::oauth2::TokenSource> tokens_;
  std::atomic<bool> strict_{false};
};

}  // namespace api
