// Names the client on every request that does not name itself: API, token and object-store
// requests alike go through it.
#pragma once

#include <memory>
#include <string>

#include "net/http.h"

namespace net {

// An empty `userAgent` leaves requests as they are.
std::shared_ptr<const HttpClient> UserAgentHttpClient(std::shared_ptr<const HttpClient> inner,
                                                      std::string userAgent);

}  // namespace net
