// The OAuth2 token endpoint (RFC 6749): client-credentials grant for API clients,
// password and refresh-token grants for users logging in through an OAuth application.
#pragma once

#include "sim/router.h"

namespace sim {

void registerTokenEndpoint(Router& router);

// Scopes the cloud knows; a request naming any other is refused with invalid_scope.
inline constexpr const char* kKnownScopes[] = {"infrastructure", "coffra"};

}  // namespace sim
