// Client configuration: the provider settings, the credential checks, and the clients
// every resource and data-source operation shares.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/context.h"
#include "tf/diagnostics.h"
#include "tf/resource_data.h"
#include "tf/schema.h"

namespace api {
class Client;
}
namespace net {
class SwiftClient;
}

namespace kestrane {

class NameCatalogue;

// The seven provider settings; an unset key is the empty text.
struct authd {
  std::string apiclient;
  std::string apisecret;
  std::string username;
  std::string password;
  std::string account;
  std::string apiurl;
  std::string coffra_url;
  // Sent as User-Agent on every request; empty: the HTTP stack's default.
  std::string userAgent;
};

// The provider's per-instance value, read-only once configured; operations read it with
// compositeClient(meta).
struct CompositeClient final : tf::ProviderData {
  std::shared_ptr<api::Client> APIClient;
  // Absent when the object-storage client could not be built.
  std::shared_ptr<net::SwiftClient> CoffraClient;
  // The zone and server type names plans resolve, listed once.
  std::shared_ptr<NameCatalogue> Names;
  // What waits read; the system clock unless a test supplies its own.
  const kx::Clock* Clock = nullptr;

  const kx::Clock& clock() const { return Clock != nullptr ? *Clock : kx::systemClock(); }
};

// The configure hook of the provider definition.
std::pair<tf::Meta, tf::Diagnostics> providerConfigure(const kx::Context& ctx, tf::ResourceData& d);

// `clock` (the system clock when null) is what waits, retries and token expiry read.
std::pair<std::shared_ptr<CompositeClient>, tf::Diagnostics> configureClient(
    const kx::Context& ctx, authd a, const kx::Clock* clock = nullptr);

// Checks the credentials' shape; contacts nothing.
tf::Diagnostics validateConfig(const authd& a);

}  // namespace kestrane
