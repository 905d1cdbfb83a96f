// The three addresses derived from a base URL, a version and an account: the API URL,
// the account's object-storage URL and the OAuth2 token URL.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "net/oauth2/token_request.h"
#include "net/url.h"

namespace api::endpoint {

struct Config {
  std::string BaseURL;  // empty: the default endpoint of the service
  std::string Version;  // empty: "1.0" for the API, "v1" for the store
  std::string Account;  // empty: no account part
  std::vector<std::string> Scopes;

  // The root of every collection, with the account_id query when there is an account.
  kx::Result<net::URL> APIURL() const;
  // The account's storage URL, with its trailing slash.
  kx::Result<std::string> StorageURL() const;
  // The token endpoint below the API base; never with an account query.
  kx::Result<std::string> TokenURL() const;
  // The token URL with HTTP Basic client authentication.
  kx::Result<net::oauth2::Endpoint> Endpoint() const;
};

}  // namespace api::endpoint
