// Authentication: the OAuth2 flow the credentials call for, the account check, and the
// object-storage client that shares the API client's token.
#pragma once

#include <memory>
#include <string>

#include "api/kestrane.h"
#include "common/context.h"
#include "kestrane/config.h"
#include "net/http.h"
#include "net/tracing.h"
#include "tf/diagnostics.h"

namespace api {
struct Account;
}

namespace kestrane {

struct AuthenticatedClients {
  std::shared_ptr<api::Client> apiClient;          // absent on failure
  std::shared_ptr<net::SwiftClient> coffraClient;  // absent when it could not be built
  tf::Diagnostics diags;
};

// `a` is this call's own copy; the default account is filled into it when unset.
// `clock` (the system clock when null) paces retries and dates tokens.
AuthenticatedClients authenticatedClients(const kx::Context& ctx, authd a, const kx::Clock* clock = nullptr);

// The OAuth2 flow of the credentials: a user's password flow, else the API client's.
std::unique_ptr<api::Oauth2> confFromAuthd(const authd& a);
// Adds a warning when the account is not active.
tf::Diagnostics checkIsActive(tf::Diagnostics diags, const api::Account& account);
[[nodiscard]] kx::Result<std::string> coffraEndpointFromAuthd(const authd& a);
// The object-storage client sharing the API client's token.
[[nodiscard]] kx::Result<std::shared_ptr<net::SwiftClient>> coffraServiceClient(
    const net::HttpContext& ctx, std::shared_ptr<api::Client> client, const std::string& storageURL);
// A fresh HTTP client in the context, naming itself with `userAgent`: transient failures
// retried on the context's clock, each attempt traced when Terraform's log level asks for it.
net::HttpContext contextWithLoggedHTTPClient(net::HttpContext ctx, std::string userAgent);
// What that trace masks in bodies: the token endpoint's fields and every field the API
// records mark secret.
net::TraceMask traceMask();

// The base URL (with its query) of the API client, and the storage URL of the
// object-storage client, for the configuration log lines.
std::string apiClientURL(const api::Client& client);
std::string coffraClientURL(const net::SwiftClient& client);

}  // namespace kestrane
