#include "tf/retry.h"

#include "tf/waiter.h"

namespace tf {

kx::Status retryContext(const kx::Context& ctx, const kx::Clock& clock, kx::Duration timeout,
                        const RetryFunc& fn) {
  using namespace std::chrono_literals;
  std::optional<kx::Error> lastError;
  StateChangeConf conf;
  conf.pending = {"retryableerror"};
  conf.target = {"success"};
  conf.timeout = timeout;
  conf.minTimeout = 500ms;
  conf.refresh = [&]() -> RefreshResult {
    auto failure = fn();
    if (!failure) {
      lastError.reset();
      return {.object = 42, .state = "success", .error = std::nullopt};
    }
    lastError = failure->err;
    if (failure->retryable) return {.object = 42, .state = "retryableerror", .error = std::nullopt};
    return {.object = {}, .state = "quit", .error = failure->err};
  };
  auto waited = waitForState(ctx, clock, conf);
  // The attempt's own error says more than the waiter's time-out.
  if (lastError) return std::unexpected(*lastError);
  if (!waited) return std::unexpected(waited.error());
  return {};
}

}  // namespace tf
