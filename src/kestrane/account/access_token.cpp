#include "kestrane/account/access_token.h"

#include "api/client.h"
#include "api/time.h"
#include "common/log.h"
#include "kestrane/auth.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

// Terraform is asked to renew when the token source itself stops reusing the token, so that
// a renewal always finds a fresh one; a token without a lifetime is never renewed.
std::optional<std::chrono::system_clock::time_point> renewalTime(const net::oauth2::Token& token) {
  if (!token.expiry) return std::nullopt;
  return *token.expiry - net::oauth2::kExpiryMargin;
}

// The API's URL without the account query the client adds to each request.
std::string tokenAPIURL(const api::Client& client) {
  net::URL url = client.resourceBaseURL();
  url.setQuery("");
  return url.str();
}

tf::Diagnostics setAccessTokenAttributes(tf::ResourceData& d, const CompositeClient& client,
                                         const net::oauth2::Token& token) {
  tf::AttributeWriter w(d);
  w.set("access_token", token.accessToken);
  w.set("token_type", token.type());
  if (token.expiry)
    w.set("expires_at", api::formatTime(std::chrono::floor<std::chrono::seconds>(*token.expiry)));
  w.set("api_url", tokenAPIURL(*client.APIClient));
  if (client.CoffraClient) w.set("coffra_url", coffraClientURL(*client.CoffraClient));
  return std::move(w).diagnostics();
}

// The provider's current token, renewed first by its token source when due.
std::pair<const CompositeClient*, kx::Result<net::oauth2::Token>> providerToken(const kx::Context& ctx,
                                                                                const tf::Meta& meta,
                                                                                tf::Diagnostics& diags) {
  auto [client, found] = compositeClient(meta);
  diags.append(found);
  if (found.hasError()) return {nullptr, kx::fail("no provider")};
  auto token = client->APIClient->currentToken(ctx);
  if (!token) diags.push_back(kestraneFromErr(token.error()));
  return {client, std::move(token)};
}

tf::Diagnostics openAccessToken(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                                tf::EphemeralLease& lease) {
  kx::logf("[DEBUG] Opening Access Token");
  tf::Diagnostics diags;
  auto [client, token] = providerToken(ctx, meta, diags);
  if (!token) return diags;
  diags.append(setAccessTokenAttributes(d, *client, *token));
  lease.renewAt = renewalTime(*token);
  return diags;
}

// Terraform keeps the token that open handed out for the whole run; a renewal renews the
// provider's own grant (the token source takes a new token once the old one is due) and
// schedules the next renewal by it.
tf::Diagnostics renewAccessToken(const kx::Context& ctx, const tf::Meta& meta, tf::EphemeralLease& lease) {
  kx::logf("[DEBUG] Renewing Access Token");
  tf::Diagnostics diags;
  if (auto [client, token] = providerToken(ctx, meta, diags); token) lease.renewAt = renewalTime(*token);
  return diags;
}

}  // namespace

tf::EphemeralResource ephemeralKestraneAccessToken() {
  tf::EphemeralResource r;
  r.description = "Provides the OAuth2 access token the provider authenticates with";
  r.open = openAccessToken;
  r.renew = renewAccessToken;
  r.schema = {
      {"access_token",
       tf::attr::string("The OAuth2 access token, sent as the bearer token").computed().sensitive()},
      {"token_type", tf::attr::string("The token's type for the Authorization header").computed()},
      {"expires_at",
       tf::attr::string(
           "When the token expires (RFC 3339, UTC); null when the token endpoint gave no lifetime")
           .computed()},
      {"api_url", tf::attr::string("The base URL of the Kestrane Cloud API the token is for, ending in / "
                                   "(servers are at <api_url>servers)")
                      .computed()},
      {"coffra_url", tf::attr::string("The Coffra object-store URL of the account, ending in /; null when no "
                                      "store client could be built")
                         .computed()},
  };
  return r;
}

}  // namespace kestrane
