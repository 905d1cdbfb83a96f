// libcurl is the host's, loaded on the first request (curl_on_demand.cpp).
#pragma once

#include <optional>
#include <string>

namespace net {

// Why the host's libcurl cannot serve, in words that tell the user what to install;
// nothing when it is loaded.
std::optional<std::string> curlLoadFailure();

}  // namespace net
