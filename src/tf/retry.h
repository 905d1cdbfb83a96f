// Retrying an operation until it succeeds, fails for good, or the time-out expires.
#pragma once

#include <functional>
#include <optional>

#include "common/context.h"
#include "common/error.h"

namespace tf {

// The failure of one attempt, and whether another attempt may succeed.
struct RetryError {
  kx::Error err;
  bool retryable = false;
};

inline RetryError retryableError(kx::Error err) { return {std::move(err), true}; }
inline RetryError nonRetryableError(kx::Error err) { return {std::move(err), false}; }

// Nothing: the attempt succeeded.
using RetryFunc = std::function<std::optional<RetryError>()>;

// Calls `fn` until it succeeds or returns a non-retryable error, pausing between attempts
// (at least 500 ms, doubling up to 10 s). On time-out the last attempt's error is
// returned when there is one, else the time-out error.
[[nodiscard]] kx::Status retryContext(const kx::Context& ctx, const kx::Clock& clock, kx::Duration timeout,
                                      const RetryFunc& fn);

}  // namespace tf
