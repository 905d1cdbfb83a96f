/*
 * Sends the power and console commands as POSTs without a body, on a path built from the
 * collection name, the server id and the command word. Each method takes its client from core(),
 * which a derived class supplies, and returns either the decoded server or the error that apiPost
 * reports.
 */
#include "api/server_commands.h"

#include "api/request.h"

namespace api {

// First part of each path below. It has no slash because joinPath puts in the separators.
static constexpr std::string_view kServerCollection = "servers";

kx::Result<api::Server> ServerCommandOperations::StartServer(const kx::Context& ctx,
                                                             std::string_view id) const {
  // joinPath drops empty parts, so id must not be empty: id 42 gives servers/42/start, but an
  // empty id gives servers/start.
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "start"}));
}

kx::Result<api::Server> ServerCommandOperations::StopServer(const kx::Context& ctx,
                                                            std::string_view id) const {
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "stop"}));
}

kx::Result<api::Server> ServerCommandOperations::RebootServer(const kx::Context& ctx,
                                                              std::string_view id) const {
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "reboot"}));
}

kx::Result<api::Server> ServerCommandOperations::ResetServer(const kx::Context& ctx,
                                                             std::string_view id) const {
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "reset"}));
}

kx::Result<api::Server> ServerCommandOperations::ShutdownServer(const kx::Context& ctx,
                                                                std::string_view id) const {
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "shutdown"}));
}

kx::Result<api::Server> ServerCommandOperations::ActivateConsoleForServer(const kx::Context& ctx,
                                                                          std::string_view id) const {
  return apiPost<api::Server>(ctx, core(), joinPath({kServerCollection, id, "activate_console"}));
}

}  // namespace api
