// A clock whose sleeps hold until the test opens the gate or the sleeper's context ends. Given
// to the simulator, it holds a delayed request for as long as the test needs; given to the
// provider, it holds its pauses; either way the test can tell a sleep is still held without
// timing anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/context.h"

namespace kx::testing {

class GateClock final : public kx::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }

  bool sleepFor(kx::Duration, const kx::Context& ctx) const override {
    std::unique_lock lock(mutex_);
    ++holding_;
    changed_.notify_all();
    // A context gives no wake-up of its own here: look at it often.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return open_ || ctx.done(); })) {
    }
    --holding_;
    changed_.notify_all();
    return !ctx.done();
  }

  // Waits (up to `limit`, a guard against a hung test) until `n` sleeps are held.
  bool waitUntilHolding(int n, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return holding_ >= n; });
  }

  int holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }

  // Lets every held sleep, and every later one, return.
  void open() const {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int holding_ = 0;
  mutable bool open_ = false;
};

}  // namespace kx::testing
