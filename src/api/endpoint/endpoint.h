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
  [[nodiscard]] kx::Result<net::URL> apiURL() const;
  // The account's storage URL, with its trailing slash.
  [[nodiscard]] kx::Result<std::string> storageURL() const;
  // The token endpoint below the API base; never with an account query.
  [[nodiscard]] kx::Result<std::string> tokenURL() const;
  // The token URL with HTTP Basic client authentication.
  [[nodiscard]] kx::Result<net::oauth2::Endpoint> tokenEndpoint() const;
};

}  // namespace api::endpoint
