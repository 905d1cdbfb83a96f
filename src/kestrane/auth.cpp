/*
 * Turns one set of provider settings into an API client and an object-storage client that share a
 * token. The work runs in a fixed order: choose the OAuth2 flow, connect, settle the account,
 * derive the storage URL from that account, then build the storage client. Both clients send
 * through an HTTP stack built here, with retries and optional tracing. Problems are gathered as
 * diagnostics beside whatever clients could be built, so a caller has to look at both.
 */
#include "kestrane/auth.h"

#include <fmt/format.h>

#include <cstdlib>

#include "api/accounts.h"
#include "api/client.h"
#include "api/clientcredentials/clientcredentials.h"
#include "api/endpoint/constants.h"
#include "api/endpoint/endpoint.h"
#include "api/passwordcredentials/passwordcredentials.h"
#include "api/secret_fields.h"
#include "common/log.h"
#include "kestrane/diag.h"
#include "net/retry.h"
#include "net/swift.h"
#include "net/tracing.h"
#include "net/transport.h"
#include "net/user_agent.h"

namespace kestrane {

std::unique_ptr<api::Oauth2> confFromAuthd(const authd& a) {
  // Either field alone selects the password flow: a username with an empty password still goes
  // this way and does not fall back to the API client's credentials.
  if (!a.username.empty() || !a.password.empty()) {
    auto conf = std::make_unique<api::passwordcredentials::Config>();
    conf->UserName = a.username;
    conf->Password = a.password;
    conf->ID = a.apiclient;
    conf->Secret = a.apisecret;
    conf->BaseURL = a.apiurl;
    conf->Account = a.account;
    conf->Scopes = api::endpoint::DefaultScope;
    return conf;
  }
  auto conf = std::make_unique<api::clientcredentials::Config>();
  conf->ID = a.apiclient;
  conf->Secret = a.apisecret;
  conf->BaseURL = a.apiurl;
  conf->Scopes = api::endpoint::DefaultScope;
  return conf;
}

tf::Diagnostics checkIsActive(tf::Diagnostics diags, const api::Account& account) {
  // An inactive account yields a warning and not an error, so the caller goes on to build its
  // clients. Diagnostics passed in are kept, with the warning added after them.
  if (account.Status == api::accountstatus::Enum::Active) return diags;
  const std::string_view status = api::enums::text(account.Status);
  diags.addWarning(
      fmt::format("Account {} is not active", account.ID),
      fmt::format("The account {} is showing state {}\nIf this is unexpected, please use the GUI to "
                  "contact Kestrane Support",
                  account.ID, status));
  return diags;
}

kx::Result<std::string> coffraEndpointFromAuthd(const authd& a) {
  api::endpoint::Config conf;
  conf.BaseURL = a.coffra_url;
  // The account has to be settled by now: authenticatedClients writes the default one into `a`
  // before it calls this.
  conf.Account = a.account;
  return conf.storageURL();
}

kx::Result<std::shared_ptr<net::SwiftClient>> coffraServiceClient(const net::HttpContext& ctx,
                                                                  std::shared_ptr<api::Client> client,
                                                                  const std::string& storageURL) {
  auto token = client->extractTokenID(ctx.context);
  if (!token) return std::unexpected(token.error());
  // A context without a client of its own falls back to the default transport.
  auto http = ctx.client ? ctx.client : net::defaultTransport();
  // The store shares the API's token: a token it refused is renewed in the API client's token
  // source, so the API's requests move to the new one too.
  net::SwiftClient::Reauthenticate reauth = [client](const kx::Context& c, const std::string& rejected) {
    // The captured shared pointer keeps the API client alive as long as the store holds this
    // callback, even after the caller drops its own reference.
    return client->renewTokenID(c, rejected);
  };
  return std::make_shared<net::SwiftClient>(std::move(http), storageURL, std::move(*token),
                                            std::move(reauth));
}

net::TraceMask traceMask() { return net::TraceMask(api::secretFieldKeys()); }

net::HttpContext contextWithLoggedHTTPClient(net::HttpContext ctx, std::string userAgent) {
  net::TransportOptions options;
  options.connectTimeout = std::chrono::seconds(30);
  options.keepAliveProbe = std::chrono::seconds(30);
  options.expectContinueTimeout = std::chrono::seconds(1);
  options.attemptHTTP2 = true;
  // Off unless asked: every request on its own connection, as the cloud documents.
  const char* keepAlive = std::getenv("KESTRANE_HTTP_KEEPALIVE");
  // Just the exact text "1" turns this on; "true" or an empty value leaves it off. The null test
  // comes first because a string_view must not be built from a null pointer.
  options.keepAlive = keepAlive != nullptr && std::string_view(keepAlive) == "1";
  std::shared_ptr<const net::HttpClient> http =
      net::UserAgentHttpClient(net::newTransport(options), std::move(userAgent));
  if (kx::httpTracingEnabled()) {
    kx::logf("[DEBUG] Enabling HTTP requests/responses tracing");
    http = net::TracingHttpClient(std::move(http), "Kestrane", traceMask());
  }
  // Retrying wraps the tracer and not the reverse, so a request that succeeds on its third attempt
  // passes through the tracer three times.
  ctx.client = net::RetryingHttpClient(std::move(http), ctx.clock);
  return ctx;
}

// Cancelling `ctx` affects the account lookups; connecting and fetching the storage token run on
// background contexts.
AuthenticatedClients authenticatedClients(const kx::Context& ctx, authd a, const kx::Clock* clock) {
  AuthenticatedClients out;
  // The token source keeps this context for every later renewal, so it must outlive
  // the configure call.
  net::HttpContext apiCtx =
      contextWithLoggedHTTPClient({.context = kx::Context::background(), .clock = clock}, a.userAgent);
  kx::logf("[DEBUG] Fetching Infrastructure Client");
  auto conf = confFromAuthd(a);
  auto connected = api::connect(apiCtx, *conf);
  if (!connected) {
    out.diags = kestraneFromErrList(connected.error());
    return out;
  }
  std::shared_ptr<api::Client> client = std::move(*connected);

  tf::Diagnostics diags;
  if (!a.account.empty()) {
    kx::logf("[INFO] Checking credentials have access to {}", a.account);
    auto account = api::getAccount(*client, ctx, a.account);
    if (!account) {
      out.diags.addError(fmt::format("Unable to access account {} with supplied credentials", a.account));
      return out;
    }
    kx::logf("[DEBUG] account check passsed");
    diags = checkIsActive(std::move(diags), *account);
  } else {
    kx::logf("[INFO] Obtaining default account");
    auto accounts = api::listAccounts(*client, ctx);
    if (!accounts) {
      out.diags = kestraneFromErrList(accounts.error());
      return out;
    }
    // This test must precede the front() calls below, which are undefined on an empty list.
    if (accounts->empty()) {
      out.diags.addError(
          "No accounts available for these credentials",
          "The credentials give access to no account; set account to the one to operate upon.");
      return out;
    }
    // The first account listed becomes the default. It is stored in `a` because the storage URL is
    // built from there.
    a.account = accounts->front().ID;
    kx::logf("[DEBUG] default account is {}", a.account);
    diags = checkIsActive(std::move(diags), accounts->front());
  }

  kx::logf("[DEBUG] Building Coffra Client");
  auto storageURL = coffraEndpointFromAuthd(a);
  // Without a storage URL neither client is returned, though the API client has connected. Any
  // inactive-account warning is still reported.
  if (!storageURL) {
    diags.push_back(kestraneFromErr(storageURL.error()));
    out.diags = std::move(diags);
    return out;
  }
  net::HttpContext storeCtx =
      contextWithLoggedHTTPClient({.context = kx::Context::background(), .clock = clock}, a.userAgent);
  // `client` is copied here, not moved, because it is handed to the result below.
  auto coffra = coffraServiceClient(storeCtx, client, *storageURL);
  // Unlike a missing URL, a failure here still returns the API client, with the error in the
  // diagnostics and coffraClient left null.
  if (!coffra)
    diags.push_back(kestraneFromErr(coffra.error()));
  else
    out.coffraClient = std::move(*coffra);
  out.apiClient = std::move(client);
  out.diags = std::move(diags);
  return out;
}

std::string apiClientURL(const api::Client& client) { return client.resourceBaseURL().str(); }
std::string coffraClientURL(const net::SwiftClient& client) { return client.endpoint(); }

}  // namespace kestrane
