/*
 * Builds a Client from a credential configuration, reading the API address first so that a bad
 * address fails before any token is requested.
 */
#include "api/kestrane.h"

#include "api/client.h"

namespace api {

kx::Result<std::shared_ptr<api::Client>> connect(const net::HttpContext& ctx, const Oauth2& conf) {
  auto url = conf.apiURL();
  if (!url) return kx::fail(url.error());
  auto http = conf.client(ctx);
  if (!http) return kx::fail(http.error());
  return std::make_shared<api::Client>(std::move(*url), std::move(http->client),
                                       std::move(http->tokenSource));
}

}  // namespace api
