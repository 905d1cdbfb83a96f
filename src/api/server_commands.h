// Power and console commands of a server; each answers with the server.
#pragma once

#include <string_view>

#include "api/servers_default.h"

namespace api {

class ServerCommandOperations {
 public:
  virtual ~ServerCommandOperations() = default;

  kx::Result<api::Server> StartServer(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Server> StopServer(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Server> RebootServer(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Server> ResetServer(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Server> ShutdownServer(const kx::Context& ctx, std::string_view id) const;
  // The answer carries the console token, URL and expiry.
  kx::Result<api::Server> ActivateConsoleForServer(const kx::Context& ctx, std::string_view id) const;

 protected:
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api
