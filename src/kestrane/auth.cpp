#include "kestrane/auth.h"

namespace kestrane {

AuthenticatedClients authenticatedClients(const kx::Context& ctx, authd a) {
  AuthenticatedClients out;
  out.diags.addError("Kestrane API client is not available in this build");
  return out;
}

std::string apiClientURL(const api::Client&) { return {}; }
std::string coffraClientURL(const net::SwiftClient&) { return {}; }

}  // namespace kestrane
