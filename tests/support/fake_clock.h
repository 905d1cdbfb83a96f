// A clock that moves only when a test advances it or code sleeps on it: each sleep returns at
// once, advances the time and is recorded. Safe to share between threads.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "common/context.h"

namespace kx::testing {

class FakeClock final : public kx::Clock {
 public:
  // Some fifty years after the epoch unless told otherwise.
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{} +
                                                                   std::chrono::hours(24 * 365 * 50))
      : now_(start) {}

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  // A cancelled context ends the sleep before it starts, as a real sleep would end at once.
  bool sleepFor(kx::Duration d, const kx::Context& ctx) const override {
    if (ctx.done()) return false;
    std::lock_guard lock(mutex_);
    sleeps.push_back(d);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    return true;
  }

  void advance(kx::Duration d) const {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }

  // Every pause slept so far, in order; read it once the code under test has returned.
  mutable std::vector<kx::Duration> sleeps;

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::system_clock::time_point now_;
};

}  // namespace kx::testing
