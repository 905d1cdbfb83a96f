// The state-change waiter: polls a refresh function until the object reaches a target
// state, with exponential pauses, a time-out and a grace period for a refresh that is
// under way when the time-out expires. A refresh failing transiently is polled again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace tf {

// One refresh of the object `R` being waited on.
template <class R>
struct RefreshResult {
  std::optional<R> object;  // empty: the object was not found
  std::string state;
  std::optional<kx::Error> error;
};

// What a wait looks for, apart from the refresh.
struct WaitSettings {
  std::vector<std::string> pending;
  std::vector<std::string> target;
  kx::Duration timeout{0};
  kx::Duration delay{0};       // before the first refresh
  kx::Duration minTimeout{0};  // the shortest pause between refreshes
  // A fixed pause between refreshes in place of the doubling one (used when in (0, 180 s)).
  kx::Duration pollInterval{0};
  int notFoundChecks = 20;  // not-found results in a row tolerated
  int continuousTargetOccurence = 1;
};

template <class R>
struct StateChangeConf : WaitSettings {
  std::function<RefreshResult<R>()> refresh;
};

// The object was not found more often in a row than allowed.
class NotFoundError : public kx::ErrorDetail {
 public:
  int retries = 0;
  std::string text() const override;
  std::string typeName() const override { return "*retry.NotFoundError"; }
};

// The object reached a state that is neither pending nor a target.
class UnexpectedStateError : public kx::ErrorDetail {
 public:
  std::string state;
  std::vector<std::string> expectedState;
  std::string text() const override;
  std::string typeName() const override { return "*retry.UnexpectedStateError"; }
};

// The time-out expired before the object reached a target state.
class TimeoutError : public kx::ErrorDetail {
 public:
  std::optional<kx::Error> lastError;
  std::string lastState;
  kx::Duration timeout{0};
  std::vector<std::string> expectedState;
  std::string text() const override;
  std::string typeName() const override { return "*retry.TimeoutError"; }
};

// What the waiter needs of a refresh: whether the object was found, and in which state.
struct RefreshOutcome {
  bool found = false;
  std::string state;
  std::optional<kx::Error> error;
};

// The wait itself, over refreshes that keep their object to themselves. The deadline is
// `clock.now()` at the start plus `settings.timeout`; the wait also ends when `ctx` does.
[[nodiscard]] kx::Status waitForOutcome(const kx::Context& ctx, const kx::Clock& clock,
                                        const WaitSettings& settings,
                                        const std::function<RefreshOutcome()>& refresh);

// Waits as `conf` says; returns the object of the refresh that reached the target (none
// when the target is the object's absence).
template <class R>
[[nodiscard]] kx::Result<std::optional<R>> waitForState(const kx::Context& ctx, const kx::Clock& clock,
                                                        const StateChangeConf<R>& conf) {
  std::optional<R> latest;
  std::function<RefreshOutcome()> refresh;
  if (conf.refresh) {
    refresh = [&]() -> RefreshOutcome {
      RefreshResult<R> r = conf.refresh();
      latest = std::move(r.object);
      return {.found = latest.has_value(), .state = std::move(r.state), .error = std::move(r.error)};
    };
  }
  if (auto s = waitForOutcome(ctx, clock, conf, refresh); !s) return std::unexpected(std::move(s.error()));
  return latest;
}

}  // namespace tf
