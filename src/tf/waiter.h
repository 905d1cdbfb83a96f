// The state-change waiter: polls a refresh function until the object reaches a target
// state, with exponential pauses, a time-out and a grace period for a refresh that is
// under way when the time-out expires.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace tf {

struct RefreshResult {
  std::any object;  // empty: the object was not found
  std::string state;
  std::optional<kx::Error> error;
};

struct StateChangeConf {
  std::vector<std::string> pending;
  std::vector<std::string> target;
  std::function<RefreshResult()> refresh;
  kx::Duration timeout{0};
  kx::Duration delay{0};       // before the first refresh
  kx::Duration minTimeout{0};  // the shortest pause between refreshes
  // A fixed pause between refreshes in place of the doubling one (used when in (0, 180 s)).
  kx::Duration pollInterval{0};
  int notFoundChecks = 20;  // not-found results in a row tolerated
  int continuousTargetOccurence = 1;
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

// Waits as `conf` says; returns the object of the refresh that reached the target.
[[nodiscard]] kx::Result<std::any> waitForState(const kx::Context& ctx, const kx::Clock& clock,
                                                const StateChangeConf& conf);

}  // namespace tf
