/*
 * Assembles the client-credentials grant from the fields of Config, then wraps an HTTP client so
 * its requests carry tokens from that grant.
 */
#include "api/clientcredentials/clientcredentials.h"

#include "net/oauth2/token_source.h"
#include "net/transport.h"

namespace api::clientcredentials {

kx::Result<AuthenticatedHTTP> Config::client(const net::HttpContext& ctx) const {
  auto url = tokenURL();
  if (!url) return kx::fail(url.error());
  net::oauth2::ClientConfig grant{
      .clientID = ID,
      .clientSecret = Secret,
      .endpoint = {.tokenURL = *url, .authStyle = net::oauth2::AuthStyle::AutoDetect},
      .scopes = Scopes,
  };
  auto tokens = net::oauth2::clientCredentialsTokenSource(ctx, std::move(grant));
  auto base = ctx.client ? ctx.client : net::defaultTransport();
  // One token source serves both the wrapped client and callers that ask for a token, so they
  // share it.
  return AuthenticatedHTTP{net::oauth2::authorizingClient(base, tokens), tokens};
}

}  // namespace api::clientcredentials
