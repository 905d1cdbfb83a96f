/*
 * Runs a polling loop around a refresh callback and builds the errors that can end it.
 * `waitForOutcome` makes one `Wait` per call, and its `run` repeats pause, refresh and `judge`
 * until a result or an error comes out. `judge` keeps the streak counters and stores `failure_`,
 * while `run` applies the deadline and sets the length of the next pause. Results that do not end
 * the wait are kept in `last_`, so that a time-out can report them.
 */
#include "tf/waiter.h"

#include <fmt/format.h>

#include "common/log.h"
#include "tf/duration.h"
#include "tf/go_format.h"

namespace tf {

namespace {

using namespace std::chrono_literals;

constexpr kx::Duration kRefreshGracePeriod = 30s;
constexpr kx::Duration kMaxPause = 10s;
constexpr kx::Duration kMaxPollInterval = 180s;

std::string joinStates(const std::vector<std::string>& states) {
  return fmt::format("{}", fmt::join(states, ", "));
}

}  // namespace

std::string NotFoundError::text() const {
  // `retries` includes the miss that ended the wait: with 20 tolerated, the 21st fails and the
  // text says 21 retries.
  if (retries > 0) return fmt::format("couldn't find resource ({} retries)", retries);
  return "couldn't find resource";
}

std::string UnexpectedStateError::text() const {
  // The refresh reported no error along with this state, which Go's %s prints as below.
  return fmt::format("unexpected state '{}', wanted target '{}'. last error: %!s(<nil>)", state,
                     joinStates(expectedState));
}

std::string TimeoutError::text() const {
  // An empty target list means waiting until the object is absent, so there is no state to name.
  const std::string expected = expectedState.empty()
                                   ? "resource to be gone"
                                   : fmt::format("state to become '{}'", joinStates(expectedState));
  std::vector<std::string> extra;
  if (!lastState.empty()) extra.push_back(fmt::format("last state: '{}'", lastState));
  if (timeout > kx::Duration(0)) extra.push_back("timeout: " + formatDuration(timeout));
  const std::string suffix = extra.empty() ? "" : " (" + joinStates(extra) + ")";
  if (lastError)
    return fmt::format("timeout while waiting for {}{}: {}", expected, suffix, lastError->message());
  return fmt::format("timeout while waiting for {}{}", expected, suffix);
}

namespace {

class Wait {
 public:
  // The deadline is fixed here, so the initial delay uses up part of the time-out. Counts of zero
  // or less fall back to 20 misses and 1 occurrence. The arguments are kept by reference and must
  // outlive the object.
  Wait(const kx::Context& ctx, const kx::Clock& clock, const WaitSettings& conf,
       const std::function<RefreshOutcome()>& refresh)
      : ctx_(ctx),
        clock_(clock),
        conf_(conf),
        refresh_(refresh),
        notFoundChecks_(conf.notFoundChecks > 0 ? conf.notFoundChecks : 20),
        needed_(conf.continuousTargetOccurence > 0 ? conf.continuousTargetOccurence : 1),
        deadline_(clock.now() + conf.timeout) {}

  [[nodiscard]] kx::Status run() {
    kx::logf("[DEBUG] Waiting for state to become: {}", goList(conf_.target));
    if (!refresh_) return kx::fail("waiting for a state change needs a refresh function");
    // Even a zero delay passes through `pause`, which checks the context and the deadline: with a
    // zero time-out the wait ends here without a single refresh.
    if (auto stop = pause(conf_.delay)) return std::unexpected(*stop);
    kx::Duration wait{0};
    for (;;) {
      if (wait > kx::Duration(0)) {
        if (auto stop = pause(wait)) return std::unexpected(*stop);
      } else {
        wait = 100ms;  // doubled below: the first pause is 200 ms before clamping
      }
      if (auto e = ctx_.err()) return std::unexpected(*e);

      RefreshOutcome r = refresh_();
      const auto finished = clock_.now();
      // Judged before the deadline check, because a late refresh may still have reached the
      // target.
      const Outcome outcome = judge(r);

      if (finished >= deadline_) {
        // The refresh was under way when the time-out expired: a late target still counts
        // within the grace period; anything else becomes the time-out's last result.
        logTimeout();
        if (finished > deadline_ + kRefreshGracePeriod) {
          kx::logLine("[ERROR] WaitForState exceeded refresh grace period");
          return std::unexpected(timeoutError());
        }
        if (outcome == Outcome::Done) return {};
        // A miss or an unexpected state leaves `r.error` empty, so the failure built by `judge` is
        // moved in to become the time-out's last error.
        if (failure_) r.error = std::move(failure_);
        last_ = std::move(r);
        return std::unexpected(timeoutError());
      }
      if (outcome == Outcome::Done) return {};
      if (outcome == Outcome::Fail) return std::unexpected(*failure_);
      if (auto e = ctx_.err()) return std::unexpected(*e);
      last_ = std::move(r);
      if (outcome == Outcome::Again) continue;

      // With no target sighting counted, pauses go 200 ms, 400 ms and so on to 6.4 s, then 12.8 s
      // is cut to 10 s. A 3 s minimum gives 3 s, 6 s, 10 s instead. Once a streak has begun, the
      // pause stops doubling.
      if (occurrences_ == 0) wait *= 2;
      if (conf_.pollInterval > kx::Duration(0) && conf_.pollInterval < kMaxPollInterval) {
        wait = conf_.pollInterval;
      } else if (wait < conf_.minTimeout) {
        wait = conf_.minTimeout;
      } else if (wait > kMaxPause) {
        wait = kMaxPause;
      }
      kx::logf("[TRACE] Waiting {} before next try", formatDuration(wait));
    }
  }

 private:
  // Done: the target is reached; Fail: `failure_` ends the wait; Again: poll again
  // without growing the pause; Pause: poll again after the next pause.
  enum class Outcome { Done, Fail, Again, Pause };

  Outcome judge(const RefreshOutcome& r) {
    // Returns before either counter is touched, so a transient error neither breaks a streak nor
    // counts as a miss.
    if (r.error && kx::isTransient(*r.error)) {
      // A busy or briefly unreachable server says nothing about the object: poll again.
      kx::logf("[DEBUG] Transient failure while waiting for state, polling again: {}", r.error->message());
      return Outcome::Pause;
    }
    if (r.error) {
      failure_ = *r.error;
      return Outcome::Fail;
    }
    const bool found = r.found;
    if (!found && conf_.target.empty()) {
      return ++occurrences_ == needed_ ? Outcome::Done : Outcome::Again;
    }
    if (!found) {
      if (++notFound_ > notFoundChecks_) {
        NotFoundError nf;
        nf.retries = notFound_;
        failure_ = kx::Error::of(nf);
        return Outcome::Fail;
      }
      return Outcome::Pause;
    }
    notFound_ = 0;
    bool known = false;
    for (const auto& t : conf_.target) {
      if (r.state == t) {
        known = true;
        if (++occurrences_ == needed_) return Outcome::Done;
      }
    }
    // A pending state starts the target streak again from zero: with 2 occurrences needed, target,
    // pending, target is not enough.
    for (const auto& p : conf_.pending) {
      if (r.state == p) {
        known = true;
        occurrences_ = 0;
        break;
      }
    }
    // Without a pending list there is nothing to hold a state against, so an unlisted one is just
    // polled again.
    if (!known && !conf_.pending.empty()) {
      UnexpectedStateError us;
      us.state = r.state;
      us.expectedState = conf_.target;
      failure_ = kx::Error::of(us);
      return Outcome::Fail;
    }
    return Outcome::Pause;
  }

  // Sleeps `d`, cut short at the deadline; returns the error that ends the wait, if any.
  std::optional<kx::Error> pause(kx::Duration d) {
    const auto remaining = std::chrono::duration_cast<kx::Duration>(deadline_ - clock_.now());
    const bool reachesDeadline = d >= remaining;
    const auto span = reachesDeadline ? remaining : d;
    if (span > kx::Duration(0) && !clock_.sleepFor(span, ctx_))
      return ctx_.err().value_or(kx::Error("context canceled"));
    // Checked before the deadline, so a cancelled context is reported as such even if the time-out
    // expired during the same sleep.
    if (auto e = ctx_.err()) return e;
    if (reachesDeadline) {
      logTimeout();
      return timeoutError();
    }
    return std::nullopt;
  }

  void logTimeout() {
    kx::logf("[WARN] WaitForState timeout after {}", formatDuration(conf_.timeout));
    kx::logf("[WARN] WaitForState starting {} refresh grace period", formatDuration(kRefreshGracePeriod));
  }

  kx::Error timeoutError() const {
    TimeoutError te;
    // Until `run` has stored a result, `last_` is empty and the text leaves both parts out.
    te.lastError = last_.error;
    te.lastState = last_.state;
    te.timeout = conf_.timeout;
    te.expectedState = conf_.target;
    return kx::Error::of(te);
  }

  const kx::Context& ctx_;
  const kx::Clock& clock_;
  const WaitSettings& conf_;
  const std::function<RefreshOutcome()>& refresh_;
  const int notFoundChecks_;
  const int needed_;
  const std::chrono::system_clock::time_point deadline_;
  int notFound_ = 0;
  int occurrences_ = 0;
  RefreshOutcome last_;
  std::optional<kx::Error> failure_;
};

}  // namespace

kx::Status waitForOutcome(const kx::Context& ctx, const kx::Clock& clock, const WaitSettings& settings,
                          const std::function<RefreshOutcome()>& refresh) {
  return Wait(ctx, clock, settings, refresh).run();
}

}  // namespace tf
