#include "common/context.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool deadlineHit = false;
  std::optional<SteadyClock::time_point> deadline;
  std::vector<std::function<void()>> callbacks;

  void end(bool byDeadline) {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
      deadlineHit = byDeadline;
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& fn : run) fn();
  }

  bool live() {
    std::unique_lock lock(mu);
    if (!ended && deadline && SteadyClock::now() >= *deadline) {
      lock.unlock();
      end(true);
      return false;
    }
    return !ended;
  }
};

Context Context::background() {
  static auto root = std::make_shared<State>();
  return Context(root);
}

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lock(state_->mu);
    child->deadline = state_->deadline;
  }
  std::weak_ptr<State> weak = child;
  onDone([weak, parent = state_] {
    if (auto c = weak.lock()) {
      bool byDeadline;
      {
        std::lock_guard lock(parent->mu);
        byDeadline = parent->deadlineHit;
      }
      c->end(byDeadline);
    }
  });
  return Context(child);
}

Context Context::withTimeout(Duration timeout) const {
  Context c = withCancel();
  auto when = SteadyClock::now() + timeout;
  {
    std::lock_guard lock(c.state_->mu);
    if (!c.state_->deadline || when < *c.state_->deadline) c.state_->deadline = when;
  }
  return c;
}

Context Context::linkedWith(const Context& other) const {
  Context c = withCancel();
  if (other.state_ == background().state_) return c;  // it never ends
  if (auto theirs = other.deadline()) {
    std::lock_guard lock(c.state_->mu);
    if (!c.state_->deadline || *theirs < *c.state_->deadline) c.state_->deadline = theirs;
  }
  // Weak both ways: neither context keeps the other alive.
  std::weak_ptr<State> weak = c.state_;
  std::weak_ptr<State> from = other.state_;
  other.onDone([weak, from] {
    auto c = weak.lock();
    if (!c) return;
    bool byDeadline = false;
    if (auto o = from.lock()) {
      std::lock_guard lock(o->mu);
      byDeadline = o->deadlineHit;
    }
    c->end(byDeadline);
  });
  return c;
}

void Context::cancel() const {
  if (state_ == background().state_) return;
  state_->end(false);
}

bool Context::done() const { return !state_->live(); }

std::optional<Error> Context::err() const {
  if (state_->live()) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return Error(state_->deadlineHit ? "context deadline exceeded" : "context canceled");
}

std::optional<SteadyClock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::sleepFor(Duration d) const {
  auto until = SteadyClock::now() + d;
  std::unique_lock lock(state_->mu);
  while (!state_->ended) {
    auto limit = until;
    if (state_->deadline && *state_->deadline < limit) limit = *state_->deadline;
    if (state_->cv.wait_until(lock, limit) == std::cv_status::timeout) {
      if (state_->deadline && SteadyClock::now() >= *state_->deadline) {
        lock.unlock();
        state_->end(true);
        return false;
      }
      if (SteadyClock::now() >= until) return true;
    }
  }
  return false;
}

void Context::onDone(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->ended) {
      state_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  bool sleepFor(Duration d, const Context& ctx) const override { return ctx.sleepFor(d); }
};
}  // namespace

const Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kx
