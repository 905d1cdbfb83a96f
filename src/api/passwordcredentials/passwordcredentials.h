// A user of the cloud logging in through an OAuth application with the resource-owner
// password grant; the token is renewed with the refresh-token grant.
#pragma once

#include <string>

#include "api/endpoint/endpoint.h"
#include "api/kestrane.h"

namespace api::passwordcredentials {

struct Config : endpoint::Config, Oauth2 {
  std::string UserName;
  std::string Password;
  std::string ID;      // the OAuth application
  std::string Secret;  // the application's secret

  [[nodiscard]] kx::Result<net::URL> apiURL() const override { return endpoint::Config::apiURL(); }
  // Requests the first token now, so wrong credentials fail here.
  [[nodiscard]] kx::Result<AuthenticatedHTTP> client(const net::HttpContext& ctx) const override;
};

}  // namespace api::passwordcredentials
