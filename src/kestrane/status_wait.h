// The wait for an object to reach a status, with the provider's one wait policy: a pause
// before the first poll (the cloud rarely settles sooner) and a floor under the pauses.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "tf/waiter.h"

namespace kestrane {

inline constexpr kx::Duration kStatusWaitDelay = std::chrono::seconds(10);
inline constexpr kx::Duration kStatusWaitMinPause = std::chrono::seconds(3);

struct StatusWait {
  std::vector<std::string> pending;
  std::vector<std::string> target;
  kx::Duration timeout{0};
  kx::Duration delay = kStatusWaitDelay;
};

// The object of the refresh that reached a target (none when the target is its absence).
template <class R>
[[nodiscard]] kx::Result<std::optional<R>> waitForStatus(const kx::Context& ctx, const kx::Clock& clock,
                                                         std::function<tf::RefreshResult<R>()> refresh,
                                                         StatusWait wait) {
  tf::StateChangeConf<R> conf;
  conf.pending = std::move(wait.pending);
  conf.target = std::move(wait.target);
  conf.refresh = std::move(refresh);
  conf.timeout = wait.timeout;
  conf.delay = wait.delay;
  conf.minTimeout = kStatusWaitMinPause;
  return tf::waitForState(ctx, clock, conf);
}

}  // namespace kestrane
