/*
 * Turns the provider settings into the shared client object that operations receive. The settings
 * are copied into one record, checked for consistency without any request, and only then used to
 * authenticate. Errors in the settings yield no client at all, while diagnostics from
 * authentication are returned together with the client object.
 */
#include "kestrane/config.h"

#include "common/log.h"
#include "kestrane/auth.h"
#include "kestrane/name_forms.h"
#include "kestrane/version.h"

namespace kestrane {

std::pair<tf::Meta, tf::Diagnostics> providerConfigure(const kx::Context& ctx, tf::ResourceData& d) {
  authd a;
  a.apiclient = d.getString("apiclient");
  a.apisecret = d.getString("apisecret");
  a.username = d.getString("username");
  a.password = d.getString("password");
  a.account = d.getString("account");
  a.apiurl = d.getString("apiurl");
  a.coffra_url = d.getString("coffra_url");
  a.userAgent = userAgent(d.terraformVersion());
  auto [client, diags] = configureClient(ctx, std::move(a));
  return {std::move(client), std::move(diags)};
}

std::pair<std::shared_ptr<CompositeClient>, tf::Diagnostics> configureClient(const kx::Context& ctx, authd a,
                                                                             const kx::Clock* clock) {
  kx::logf("[DEBUG] Configuring Kestrane Clients");
  tf::Diagnostics diags = validateConfig(a);
  // Stops before any request is made. When there is no error the list is empty, since
  // validateConfig adds nothing but errors, so replacing it with the authentication diagnostics
  // below loses nothing.
  if (diags.hasError()) return {nullptr, std::move(diags)};
  auto clients = authenticatedClients(ctx, std::move(a), clock);
  // Either client may be absent after authentication, so each is checked before its URL is read.
  if (clients.apiClient)
    kx::logf("[INFO] Kestrane Client configured for URL: {}", apiClientURL(*clients.apiClient));
  if (clients.coffraClient)
    kx::logf("[INFO] Coffra Client configured for URL: {}", coffraClientURL(*clients.coffraClient));
  auto composite = std::make_shared<CompositeClient>();
  composite->APIClient = std::move(clients.apiClient);
  composite->CoffraClient = std::move(clients.coffraClient);
  // One catalogue for each configured provider, shared by the operations that use this client
  // object.
  composite->Names = std::make_shared<NameCatalogue>();
  composite->Clock = clock;
  return {std::move(composite), std::move(clients.diags)};
}

tf::Diagnostics validateConfig(const authd& a) {
  kx::logf("[DEBUG] Validating Config");
  tf::Diagnostics diags;
  // The prefix decides which rule applies: "app-1" needs a username, a password and an account,
  // while "cli-1" must come without username and password. An account given with the latter is not
  // checked.
  if (a.apiclient.starts_with("app-")) {
    kx::logf("[DEBUG] Detected OAuth Application. Validating User details.");
    if (a.username.empty() || a.password.empty())
      diags.addError(
          "User Credentials are missing. Please supply a Username and One Time Authentication code");
    if (a.account.empty()) diags.addError("Must specify Account with User Credentials");
  } else {
    kx::logf("[DEBUG] Detected API Client.");
    if (!a.username.empty() || !a.password.empty())
      diags.addError("User Credentials should be blank with an API Client");
  }
  return diags;
}

}  // namespace kestrane
