// Authentication: the OAuth2 flow the credentials call for, the account check, and the
// object-storage client that shares the API client's token.
#pragma once

#include <memory>
#include <string>

#include "common/context.h"
#include "kestrane/config.h"
#include "tf/diagnostics.h"

namespace kestrane {

struct AuthenticatedClients {
  std::shared_ptr<api::Client> apiClient;          // absent on failure
  std::shared_ptr<net::SwiftClient> coffraClient;  // absent when it could not be built
  tf::Diagnostics diags;
};

// `a` is this call's own copy; the default account is filled into it when unset.
AuthenticatedClients authenticatedClients(const kx::Context& ctx, authd a);

// The base URL (with its query) of the API client, and the storage URL of the
// object-storage client, for the configuration log lines.
std::string apiClientURL(const api::Client& client);
std::string coffraClientURL(const net::SwiftClient& client);

}  // namespace kestrane
