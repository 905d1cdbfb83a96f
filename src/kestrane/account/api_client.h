// An API client of the account: OAuth2 client credentials for programs.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view apiClientTypeName = "kestrane_api_client";
tf::Resource resourceKestraneAPIClient();

}  // namespace kestrane
