// A clock that moves only when a test advances it.
#pragma once

#include <atomic>
#include <chrono>

#include "common/context.h"

namespace testing_support {

class FakeClock final : public kx::Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(t_.load()));
  }
  bool sleepFor(kx::Duration d, const kx::Context& ctx) const override {
    advance(std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
    return !ctx.done();
  }
  void advance(std::chrono::system_clock::duration d) const { t_ += d.count(); }

 private:
  mutable std::atomic<std::chrono::system_clock::rep> t_{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::hours(24 * 365 * 50))
          .count()};
};

}  // namespace testing_support
