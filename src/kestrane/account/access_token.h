// The access token ephemeral resource: the provider's own OAuth2 token, for scripts and other
// providers that call the cloud during a run. Terraform never stores it.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view accessTokenTypeName = "kestrane_access_token";

tf::EphemeralResource ephemeralKestraneAccessToken();

}  // namespace kestrane
