/*
 * Contexts are handles to shared states linked as parents and children, with weak pointers both
 * ways so that neither side keeps the other alive. Ending a state marks it, wakes its sleepers and
 * passes the end down to its children. No timer runs: a passed deadline takes effect when a query
 * or a sleeper notices it, or when an ending parent brings it down.
 */
#include "common/context.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kx {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool deadlineHit = false;
  std::optional<SteadyClock::time_point> deadline;
  // Contexts that end with this one. Each leaves the map when it goes away, so a long-lived
  // context (a process's root, a provider's) does not grow with every call made under it.
  std::map<std::uint64_t, std::weak_ptr<State>> children;
  std::uint64_t nextChild = 0;
  // Where this one is registered; written only while it is being made.
  std::vector<std::pair<std::weak_ptr<State>, std::uint64_t>> parents;

  ~State() {
    for (auto& [weakParent, id] : parents) {
      if (auto p = weakParent.lock()) {
        // The lock is declared after p, so it is released before p, which may be the last owner of
        // the parent, lets go.
        std::lock_guard lock(p->mu);
        p->children.erase(id);
      }
    }
  }

  void end(bool byDeadline) {
    std::map<std::uint64_t, std::weak_ptr<State>> run;
    {
      std::lock_guard lock(mu);
      // The first end wins, so the recorded reason never changes afterwards.
      if (ended) return;
      ended = true;
      deadlineHit = byDeadline;
      // The children are taken out under the lock but ended outside it: if c turns out to be the
      // last owner of a child, that child's destructor locks this same mutex.
      run.swap(children);
    }
    cv.notify_all();
    for (auto& [id, weak] : run) {
      if (auto c = weak.lock()) c->end(byDeadline);
    }
  }

  // Keeps the earlier of the current deadline and `when`.
  void limitTo(SteadyClock::time_point when) {
    std::lock_guard lock(mu);
    if (!deadline || when < *deadline) deadline = when;
  }

  bool live() {
    std::unique_lock lock(mu);
    if (!ended && deadline && SteadyClock::now() >= *deadline) {
      // end() locks the same non-recursive mutex, so it must be free first.
      lock.unlock();
      end(true);
      return false;
    }
    return !ended;
  }
};

namespace {

const std::shared_ptr<Context::State>& rootState() {
  static const auto root = std::make_shared<Context::State>();
  return root;
}

// Makes `child` end when `parent` does (at once if it has). The root never ends: nothing to register.
void endWith(const std::shared_ptr<Context::State>& parent, const std::shared_ptr<Context::State>& child) {
  if (parent == rootState()) return;
  // The ended test and the registration share one lock; otherwise a parent ending between them
  // would miss the child.
  std::unique_lock lock(parent->mu);
  if (parent->ended) {
    bool byDeadline = parent->deadlineHit;
    lock.unlock();  // ending takes the child's lock
    child->end(byDeadline);
    return;
  }
  std::uint64_t id = parent->nextChild++;
  parent->children.emplace(id, child);
  lock.unlock();
  child->parents.emplace_back(parent, id);
}

}  // namespace

Context Context::background() { return Context(rootState()); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lock(state_->mu);
    // The child has its own copy of the deadline, so it expires on time even if nobody queries the
    // parent.
    child->deadline = state_->deadline;
  }
  endWith(state_, child);
  return Context(child);
}

Context Context::withTimeout(Duration timeout) const {
  Context c = withCancel();
  c.state_->limitTo(SteadyClock::now() + timeout);
  return c;
}

Context Context::linkedWith(const Context& other) const {
  Context c = withCancel();
  if (auto theirs = other.deadline()) c.state_->limitTo(*theirs);
  // This adds a second parent, so either one ending ends the child. If other has already ended,
  // the child is returned ended, with the same reason.
  endWith(other.state_, c.state_);
  return c;
}

void Context::cancel() const {
  // The root is shared by the whole process, so cancelling a background context does nothing.
  if (state_ == rootState()) return;
  state_->end(false);
}

bool Context::done() const { return !state_->live(); }

bool Context::deadlineExceeded() const {
  if (state_->live()) return false;
  std::lock_guard lock(state_->mu);
  return state_->deadlineHit;
}

std::optional<Error> Context::err() const {
  if (state_->live()) return std::nullopt;
  return Error(deadlineExceeded() ? "context deadline exceeded" : "context canceled");
}

std::optional<SteadyClock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::sleepFor(Duration d) const {
  // Fixed once, so early wake-ups do not lengthen the sleep.
  auto until = SteadyClock::now() + d;
  std::unique_lock lock(state_->mu);
  while (!state_->ended) {
    auto limit = until;
    if (state_->deadline && *state_->deadline < limit) limit = *state_->deadline;
    if (state_->cv.wait_until(lock, limit) == std::cv_status::timeout) {
      // The deadline is tested before the sleep's own end, so a tie counts as ended. With d of 10
      // s and a deadline 3 s away, the wait stops after 3 s and returns false.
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
