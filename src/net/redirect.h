// Which redirects a request follows: only to its own origin (scheme, host and port), so that
// no credential header or body ever reaches another host, never from https to http, and
// never one that would turn a write into a GET and report the write as done.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "net/http.h"

namespace net {

// The request to send next after an answer `status` whose Location resolves to `target`:
// nothing when the answer is not a redirect to follow, an error naming the target when the
// redirect is refused.
[[nodiscard]] kx::Result<std::optional<HttpRequest>> redirectedRequest(const HttpRequest& sent, int status,
                                                                       const std::string& target);

}  // namespace net
