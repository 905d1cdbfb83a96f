// An API client of the cloud authenticating alone with the client-credentials grant.
#pragma once

#include <string>

#include "api/endpoint/endpoint.h"
#include "api/kestrane.h"

namespace api::clientcredentials {

struct Config : endpoint::Config, Oauth2 {
  std::string ID;
  std::string Secret;

  kx::Result<net::URL> APIURL() const override { return endpoint::Config::APIURL(); }
  // No token is requested here; the first API request asks for one.
  kx::Result<AuthenticatedHTTP> Client(const net::HttpContext& ctx) const override;
};

}  // namespace api::clientcredentials
