// Cancellation and deadlines passed down every call that may block, and the clock
// that anything waiting reads, so tests can run waits on a fake clock.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "common/error.h"

namespace kx {

using SteadyClock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// A cheap, copyable handle. Cancelling a context cancels every context derived from it.
class Context {
 public:
  // Never cancelled, no deadline.
  static Context background();

  // A child that is cancelled with this one or by its own cancel().
  Context withCancel() const;
  // A child that is also cancelled when the deadline passes (steady clock).
  Context withTimeout(Duration timeout) const;
  // A child that also ends when `other` ends, and by `other`'s deadline if that is earlier.
  Context linkedWith(const Context& other) const;

  void cancel() const;
  bool done() const;
  // True once the context has ended because a deadline passed, its own or one it took from
  // a parent or a linked context; false while live and when it was cancelled.
  bool deadlineExceeded() const;
  // "context canceled" or "context deadline exceeded", or nothing while live.
  std::optional<Error> err() const;
  std::optional<SteadyClock::time_point> deadline() const;

  // Blocks up to `d` or until the context ends; false when it ended.
  bool sleepFor(Duration d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The time source of waiters and token expiry. The real one is the wall clock: a wait's
// deadline is now() plus its time-out, so a step of the system time lengthens or shortens
// a wait; the context's own deadline, on the steady clock, bounds it regardless.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Sleeps for `d` unless `ctx` ends first; false when it ended.
  virtual bool sleepFor(Duration d, const Context& ctx) const = 0;
};

// The real clock.
const Clock& systemClock();

}  // namespace kx
