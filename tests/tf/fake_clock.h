// A clock whose sleeps return at once and advance its time, recording each pause.
#pragma once

#include <vector>

#include "common/context.h"

namespace tf::testing {

class FakeClock : public kx::Clock {
 public:
  // The default start is fixed at 50 years of 365 days after the epoch, so tests do not depend on
  // the real time.
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{} +
                                                                   std::chrono::hours(24 * 365 * 50))
      : now_(start) {}

  std::chrono::system_clock::time_point now() const override { return now_; }
  bool sleepFor(kx::Duration d, const kx::Context& ctx) const override {
    // A finished context refuses the sleep before anything is recorded or the time moves.
    if (ctx.done()) return false;
    sleeps.push_back(d);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    return true;
  }
  // Moves the time without adding to sleeps, for time that passes outside a pause.
  void advance(kx::Duration d) { now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d); }

  // Mutable, like the time below, because sleepFor is const in the Clock interface.
  mutable std::vector<kx::Duration> sleeps;

 private:
  mutable std::chrono::system_clock::time_point now_;
};

}  // namespace tf::testing
