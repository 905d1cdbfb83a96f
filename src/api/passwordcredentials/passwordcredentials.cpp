/*
 * Builds the HTTP client for a password login: the token endpoint is resolved first, then a token
 * source is created from the grant, and last a client joins that source to the base transport. An
 * error from either of the first two steps goes back to the caller.
 */
#include "api/passwordcredentials/passwordcredentials.h"

#include "net/oauth2/token_source.h"
#include "net/transport.h"

namespace api::passwordcredentials {

kx::Result<AuthenticatedHTTP> Config::client(const net::HttpContext& ctx) const {
  auto endpoint = tokenEndpoint();
  if (!endpoint) return kx::fail(endpoint.error());
  net::oauth2::ClientConfig grant{
      .clientID = ID, .clientSecret = Secret, .endpoint = *endpoint, .scopes = Scopes};
  auto tokens = net::oauth2::passwordTokenSource(ctx, std::move(grant), UserName, Password);
  if (!tokens) return kx::fail(tokens.error());
  // A transport in the context takes precedence over the default one.
  auto base = ctx.client ? ctx.client : net::defaultTransport();
  return AuthenticatedHTTP{net::oauth2::authorizingClient(base, *tokens), *tokens};
}

}  // namespace api::passwordcredentials
