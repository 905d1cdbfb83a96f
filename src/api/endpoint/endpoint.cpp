/*
 * Derives the API, storage and token addresses by resolving a relative path against a base URL.
 * Empty settings fall back to defaults, which differ between the API and the store. The account
 * becomes a query for the API but a path segment for the store.
 */
#include "api/endpoint/endpoint.h"

#include <fmt/format.h>

#include "api/endpoint/constants.h"
#include "net/url.h"

namespace api::endpoint {

namespace {

// Resolves "<relative>/" against the parsed base, as RFC 3986 reference resolution does.
kx::Result<net::URL> resolve(std::string_view base, const std::string& relative) {
  // The base needs its own trailing slash to keep its last segment: "/cloud/" with "1.0" gives
  // "/cloud/1.0/", but "/cloud" gives "/1.0/".
  auto root = net::URL::parse(base);
  if (!root) return kx::fail(root.error());
  // The slash added here lets a later "servers" land below the version instead of replacing it.
  auto ref = net::URL::parse(relative + "/");
  if (!ref) return kx::fail(ref.error());
  return root->resolveReference(*ref);
}

}  // namespace

kx::Result<net::URL> Config::apiURL() const {
  auto url = resolve(BaseURL.empty() ? DefaultBaseURL : std::string_view(BaseURL),
                     std::string(Version.empty() ? DefaultVersion : std::string_view(Version)));
  if (!url) return url;
  if (!Account.empty()) {
    net::FormValues query;
    query.set(std::string(AccountQuery), Account);
    url->setQuery(query.encode());
  }
  return url;
}

kx::Result<std::string> Config::storageURL() const {
  std::string relative(Version.empty() ? DefaultStorageVersion : std::string_view(Version));
  // The account is one path segment, whatever it holds.
  if (!Account.empty()) {
    // Refused when the account cannot form a single segment, before any URL is built.
    auto segment = net::pathSegment(Account);
    if (!segment)
      return kx::fail(fmt::format(
          "the account {:?} cannot name a storage account: set account to the account's identifier (acc-...)",
          Account));
    relative += "/" + *segment;
  }
  auto url = resolve(BaseURL.empty() ? DefaultStorageBaseURL : std::string_view(BaseURL), relative);
  if (!url) return kx::fail(url.error());
  return url->str();
}

kx::Result<std::string> Config::tokenURL() const {
  // Reuses apiURL() with the token path in the version's place; the empty account keeps the query
  // off.
  Config token{.BaseURL = BaseURL, .Version = std::string(TokenPath), .Account = {}, .Scopes = {}};
  auto url = token.apiURL();
  if (!url) return kx::fail(url.error());
  return url->str();
}

kx::Result<net::oauth2::Endpoint> Config::tokenEndpoint() const {
  auto url = tokenURL();
  if (!url) return kx::fail(url.error());
  return net::oauth2::Endpoint{.tokenURL = *url, .authStyle = net::oauth2::AuthStyle::InHeader};
}

}  // namespace api::endpoint
