/*
 * Runs the retry loop as a state wait: each call of `fn` is reported as a pending, target or
 * failed outcome, and the waiter paces the attempts.
 */
#include "tf/retry.h"

#include "tf/waiter.h"

namespace tf {

kx::Status retryContext(const kx::Context& ctx, const kx::Clock& clock, kx::Duration timeout,
                        const RetryFunc& fn) {
  using namespace std::chrono_literals;
  // Cleared on success: after two retryable failures and a success it is empty, so the early
  // return below is skipped.
  std::optional<kx::Error> lastError;
  WaitSettings settings;
  settings.pending = {"retryableerror"};
  settings.target = {"success"};
  settings.timeout = timeout;
  settings.minTimeout = 500ms;
  auto attempt = [&]() -> RefreshOutcome {
    auto failure = fn();
    if (!failure) {
      lastError.reset();
      return {.found = true, .state = "success", .error = std::nullopt};
    }
    lastError = failure->err;
    if (failure->retryable) return {.found = true, .state = "retryableerror", .error = std::nullopt};
    return {.found = false, .state = "quit", .error = failure->err};
  };
  auto waited = waitForOutcome(ctx, clock, settings, attempt);
  // The attempt's own error says more than the waiter's time-out.
  if (lastError) return std::unexpected(*lastError);
  // No attempt's error is held here, so this one is the waiter's own.
  if (!waited) return std::unexpected(waited.error());
  return {};
}

}  // namespace tf
