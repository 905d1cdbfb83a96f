// Serves one provider as a Terraform plug-in: the go-plugin handshake, AutoMTLS, the
// tfplugin5 and go-plugin services, and the managed debug mode.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/error.h"
#include "tf/provider_server.h"

namespace plugin {

struct ServeOptions {
  // Started by hand: plaintext, no cookie, reattach instructions instead of the handshake,
  // serves until SIGINT or SIGTERM.
  bool debug = false;
};

// Builds the provider server; nullptr when it cannot be made.
using ProviderFactory = std::function<std::unique_ptr<tf::ProviderServer>()>;

// Returns when serving ends: after Terraform's Shutdown, on SIGTERM, or (debug) on an
// interrupt. Without Terraform's magic cookie it prints go-plugin's notice and exits 1.
// The provider is built while the TLS certificate is made, before the handshake.
[[nodiscard]] kx::Status serve(std::string_view providerAddress, const ProviderFactory& makeProvider,
                               const ServeOptions& options);

}  // namespace plugin
