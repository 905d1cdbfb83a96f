// Token requests to an OAuth2 token endpoint: the grant's form, client authentication
// (HTTP Basic, form fields, or detected on first use) and the parsing of the answer.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/oauth2/token.h"
#include "net/url.h"

namespace net::oauth2 {

enum class AuthStyle { AutoDetect, InHeader, InParams };

struct Endpoint {
  std::string tokenURL;
  AuthStyle authStyle = AuthStyle::AutoDetect;
};

struct ClientConfig {
  std::string clientID;
  std::string clientSecret;
  Endpoint endpoint;
  std::vector<std::string> scopes;
};

// At most this much of a token response is read.
inline constexpr std::size_t kMaxTokenResponse = std::size_t{1} << 20;

// Sends token requests through the context's HTTP client. With automatic detection the
// first request tries HTTP Basic, then form fields once; the style that worked is kept.
class TokenRequester {
 public:
  TokenRequester(HttpContext http, ClientConfig config)
      : http_(std::move(http)), config_(std::move(config)) {}

  // Posts the grant's form (grant_type and its fields; scope is added here).
  [[nodiscard]] kx::Result<Token> request(FormValues form) const;

  const ClientConfig& config() const { return config_; }
  const HttpContext& http() const { return http_; }

 private:
  [[nodiscard]] kx::Result<Token> exchange(const FormValues& form, AuthStyle style) const;

  HttpContext http_;
  ClientConfig config_;
  mutable std::mutex styleMutex_;
  mutable std::optional<AuthStyle> detected_;
};

// Parses a token endpoint's answer; `now` is the time of receipt.
[[nodiscard]] kx::Result<Token> parseTokenResponse(const HttpResponse& resp, TimePoint now);

}  // namespace net::oauth2
