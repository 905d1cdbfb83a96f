// Connecting to the cloud API: an OAuth2 credential configuration yields the
// authenticating HTTP client and token source from which Connect builds the Client.
#pragma once

#include <memory>

#include "common/error.h"
#include "net/http.h"
#include "net/oauth2/token.h"
#include "net/url.h"

namespace api {

class Client;

struct AuthenticatedHTTP {
  std::shared_ptr<const net::HttpClient> client;
  std::shared_ptr<const net::oauth2::TokenSource> tokenSource;
};

class Oauth2 {
 public:
  virtual ~Oauth2() = default;
  [[nodiscard]] virtual kx::Result<net::URL> apiURL() const = 0;
  // The context's HTTP client carries the token requests and the API requests; the
  // token source keeps the context for every later token request.
  [[nodiscard]] virtual kx::Result<AuthenticatedHTTP> client(const net::HttpContext& ctx) const = 0;
};

// With the password flow this already requests the first token.
[[nodiscard]] kx::Result<std::shared_ptr<api::Client>> connect(const net::HttpContext& ctx,
                                                               const Oauth2& conf);

}  // namespace api
