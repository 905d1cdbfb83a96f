// An API client of the cloud authenticating alone with the client-credentials grant.
#pragma once

#include <string>

#include "api/endpoint/endpoint.h"
#include "api/kestrane.h"

namespace api::clientcredentials {

struct Config : endpoint::Config, Oauth2 {
  std::string ID;
  std::string Secret;

  [[nodiscard]] kx::Result<net::URL> apiURL() const override { return endpoint::Config::apiURL(); }
  // No token is requested here; the first API request asks for one.
  [[nodiscard]] kx::Result<AuthenticatedHTTP> client(const net::HttpContext& ctx) const override;
};

}  // namespace api::clientcredentials
