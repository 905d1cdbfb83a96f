// Repeats requests that failed for a passing reason: answers 429 and 503 (the request was
// not carried out), and, for requests that may be repeated (GET, HEAD, PUT, DELETE, OPTIONS
// or marked repeatable), answers 502 and 504 and failures without any answer. Any other
// request is repeated after no answer only when it never reached the cloud. Pauses grow
// exponentially with jitter up to a cap, a Retry-After answer sets the pause, and no pause
// outlasts the request's context.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "common/context.h"
#include "net/http.h"

namespace net {

struct RetryPolicy {
  int maxRetries = 4;
  kx::Duration minWait = std::chrono::seconds(1);
  kx::Duration maxWait = std::chrono::seconds(30);
  // The longest Retry-After obeyed; a longer one ends the retries with the answer in hand.
  kx::Duration maxRetryAfter = std::chrono::minutes(5);
};

// Uniform in [0, 1): the jitter source; tests pass a fixed one.
using Jitter = std::function<double()>;

// The pause before retry number `attempt` (0 for the first): half the capped exponential
// step plus a jittered half of it.
kx::Duration backoff(const RetryPolicy& policy, int attempt, double jitter);

// The pause an answer's Retry-After asks for (delta seconds or an HTTP date), if any.
std::optional<kx::Duration> retryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// `clock` (the system clock when null) must outlive the client.
std::shared_ptr<const HttpClient> RetryingHttpClient(std::shared_ptr<const HttpClient> inner,
                                                     const kx::Clock* clock, RetryPolicy policy = {},
                                                     Jitter jitter = {});

}  // namespace net
