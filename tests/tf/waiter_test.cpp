/*
 * Exercises waitForState and retryContext against a FakeClock, so the length and order of pauses
 * are checked as a list in clock.sleeps. Most waits start from conf(), whose refresh is a script
 * of states; a test then changes single fields or swaps in its own refresh. The clock, the call
 * counter and gLines are shared by the waits within one test and build up from one to the next. A
 * test with a second wait therefore resets whatever it is about to check again.
 */
#include "tf/waiter.h"

#include <gtest/gtest.h>

#include <deque>

#include "common/log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/result_matchers.h"
#include "tf/retry.h"

namespace tf {
namespace {

using namespace std::chrono_literals;
using kx::testing::FakeClock;

// Global because captureLine is a plain function with no way to reach the fixture. SetUp empties
// it, so a test sees only its own lines.
std::vector<std::string> gLines;
void captureLine(std::string_view line) { gLines.emplace_back(line); }

class WaiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    kx::setLogSink(captureLine);
  }
  // Takes captureLine out again, so that log lines written after the test do not land in gLines.
  void TearDown() override { kx::setLogSink(nullptr); }

  // A refresh that answers with the scripted states in turn ("" = not found), the last one
  // repeating; each answer can take `refreshTime` on the clock.
  std::function<RefreshResult<std::string>()> script(std::vector<std::string> states,
                                                     kx::Duration refreshTime = 0s) {
    // The position i lives inside the lambda, so each copy of the function keeps its own place in
    // the script, while clock and calls are reached through the fixture and shared.
    return [this, states, refreshTime, i = size_t{0}]() mutable {
      clock.advance(refreshTime);
      ++calls;
      // The index stops at the last state: with {"building", "active"} the third call takes min(2,
      // 1) = 1 and answers "active" again. The list must hold at least one state, since with none
      // size() - 1 wraps round and index 0 does not exist.
      const auto& s = states[std::min(i++, states.size() - 1)];
      if (s.empty()) return RefreshResult<std::string>{};
      return RefreshResult<std::string>{.object = std::string("obj-" + s), .state = s, .error = std::nullopt};
    };
  }

  // Baseline for most tests: first refresh after 10 s, pauses starting at 3 s, five minutes in
  // all. An empty list is fine only if the caller replaces refresh before waiting.
  StateChangeConf<std::string> conf(std::vector<std::string> states) {
    StateChangeConf<std::string> c;
    c.pending = {"building"};
    c.target = {"active", "inactive"};
    c.refresh = script(std::move(states));
    c.timeout = 5min;
    c.delay = 10s;
    c.minTimeout = 3s;
    return c;
  }

  FakeClock clock;
  kx::Context ctx = kx::Context::background();
  // Counts refreshes over the whole test, not per wait. A test that checks a later wait sets it
  // back to 0 first.
  int calls = 0;
};

TEST_F(WaiterTest, PollsAfterTheDelayWithDoublingClampedPauses) {
  auto r = waitForState(ctx, clock, conf({"building", "building", "building", "building", "inactive"}));
  ASSERT_THAT(r, kx::testing::IsOk());
  EXPECT_EQ(**r, "obj-inactive");
  // 10 s is the delay. The pauses then double from minTimeout, 3 s and 6 s, and the next doubling
  // to 12 s is held at 10 s. Five refreshes need the delay and four pauses.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{10s, 3s, 6s, 10s, 10s}));
  EXPECT_EQ(calls, 5);
  ASSERT_FALSE(gLines.empty());
  EXPECT_EQ(gLines.front(), "[DEBUG] Waiting for state to become: [active inactive]");

  // Without a minimum the pauses start at 200 ms.
  auto c =
      conf({"building", "building", "building", "building", "building", "building", "building", "active"});
  c.delay = 0s;
  c.minTimeout = 0s;
  clock.sleeps.clear();
  ASSERT_TRUE(waitForState(ctx, clock, c).has_value());
  // A zero delay leaves no entry in the list. Eight states need seven pauses, and doubling 6400 ms
  // would give 12.8 s, so the last one is held at 10 s.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms, 10s}));
}

TEST_F(WaiterTest, StatesOutsidePendingAndTarget) {
  // "failed" is in neither list, and as pending is not empty the wait ends there instead of
  // polling on.
  auto r = waitForState(ctx, clock, conf({"building", "failed"}));
  ASSERT_FALSE(r.has_value());
  auto* d = r.error().find<UnexpectedStateError>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state, "failed");
  EXPECT_EQ(r.error().message(),
            "unexpected state 'failed', wanted target 'active, inactive'. last error: %!s(<nil>)");

  // With no pending states an unlisted state just goes on waiting.
  auto c = conf({"odd", "odd", "active"});
  c.pending.clear();
  ASSERT_TRUE(waitForState(ctx, clock, c).has_value());
}

TEST_F(WaiterTest, NotFoundResults) {
  // Three answers here are not found, more than the two allowed, but never more than two in a row.
  // The wait succeeds only because "building" sets the count back to zero.
  auto c = conf({"", "building", "", "", "active"});
  c.notFoundChecks = 2;
  ASSERT_TRUE(waitForState(ctx, clock, c).has_value()) << "a found object resets the count";

  // After "building" come three misses in a row. The third exceeds the limit of 2, and the message
  // reports the count reached, 3, not the limit.
  c.refresh = script({"building", "", "", ""});
  auto r = waitForState(ctx, clock, c);
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().find<NotFoundError>(), nullptr);
  EXPECT_EQ(r.error().message(), "couldn't find resource (3 retries)");

  // Waiting for the object to go: not found is the target.
  auto gone = conf({"deleting", "deleting", ""});
  gone.pending = {"deleting"};
  gone.target.clear();
  auto g = waitForState(ctx, clock, gone);
  ASSERT_THAT(g, kx::testing::IsOk());
  // Success with an empty optional: the wait went well and there is no object to hand back. This
  // differs from r.has_value() being false, which means an error.
  EXPECT_FALSE(g->has_value());
}

TEST_F(WaiterTest, RefreshErrorEndsTheWaitUnchanged) {
  auto c = conf({});
  c.refresh = [] {
    return RefreshResult<std::string>{.object = {}, .state = "", .error = kx::Error("boom")};
  };
  auto r = waitForState(ctx, clock, c);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "boom");

  // A missing refresh must come back as an error result; calling an empty std::function would
  // throw instead.
  c.refresh = nullptr;
  EXPECT_FALSE(waitForState(ctx, clock, c).has_value());
}

// An error detail that reports itself as transient, which is what makes waitForState poll again
// where the plain "boom" error above ends the wait.
class Unavailable : public kx::ErrorDetail {
 public:
  std::string text() const override { return "503 Service Unavailable"; }
  std::string typeName() const override { return "*test.Unavailable"; }
  bool transient() const override { return true; }
};

// A poll failing for a passing reason costs a pause, not the wait; lasting failures end
// in the time-out, which names the last one.
TEST_F(WaiterTest, TransientRefreshFailuresArePolledAgain) {
  auto c = conf({});
  std::deque<RefreshResult<std::string>> answers;
  answers.push_back({.object = std::string("obj"), .state = "building", .error = std::nullopt});
  // The transient detail sits inside a wrapping error, so the wait has to look through the wrapper
  // to recognise it.
  answers.push_back(
      {.object = {}, .state = "", .error = kx::Error::wrap("reading", kx::Error::of(Unavailable{}))});
  answers.push_back({.object = std::string("obj"), .state = "active", .error = std::nullopt});
  c.refresh = [&] {
    ++calls;
    auto r = answers.front();
    // The last answer stays in the queue, so front() remains valid however often the refresh is
    // called.
    if (answers.size() > 1) answers.pop_front();
    return r;
  };
  auto r = waitForState(ctx, clock, c);
  ASSERT_THAT(r, kx::testing::IsOk());
  EXPECT_EQ(*r, std::optional<std::string>("obj"));
  EXPECT_EQ(calls, 3);

  c.timeout = 30s;
  c.refresh = [] {
    return RefreshResult<std::string>{.object = {}, .state = "", .error = kx::Error::of(Unavailable{})};
  };
  // Each refresh fails without giving a state, so the message has no "last state" part and ends
  // with the last error's text.
  auto lasting = waitForState(ctx, clock, c);
  ASSERT_FALSE(lasting.has_value());
  ASSERT_NE(lasting.error().find<TimeoutError>(), nullptr);
  EXPECT_EQ(
      lasting.error().message(),
      "timeout while waiting for state to become 'active, inactive' (timeout: 30s): 503 Service Unavailable");
}

TEST_F(WaiterTest, ContinuousTargetOccurrences) {
  auto c = conf({"active", "building", "active", "active"});
  c.continuousTargetOccurence = 2;
  ASSERT_TRUE(waitForState(ctx, clock, c).has_value());
  // The first "active" counts one and "building" resets it, so two in a row are reached only at
  // the fourth refresh.
  EXPECT_EQ(calls, 4);
  // Pauses do not grow while the target repeats.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{10s, 3s, 6s, 6s}));
}

TEST_F(WaiterTest, TimesOutNamingTargetsLastStateAndTimeout) {
  auto c = conf({"building"});
  c.timeout = 20s;
  c.delay = 0s;
  auto r = waitForState(ctx, clock, c);
  ASSERT_FALSE(r.has_value());
  auto* d = r.error().find<TimeoutError>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->lastState, "building");
  EXPECT_EQ(
      r.error().message(),
      "timeout while waiting for state to become 'active, inactive' (last state: 'building', timeout: 20s)");
  // The time-out counts from the start: the last pause is cut short at the deadline.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{3s, 6s, 10s, 1s}));
  EXPECT_EQ(calls, 4);

  // A delay beyond the time-out means no refresh at all.
  calls = 0;
  c.delay = 1min;
  auto early = waitForState(ctx, clock, c);
  ASSERT_FALSE(early.has_value());
  // The 20 s run out during the one-minute delay, so there is no last state to name either.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(early.error().message(),
            "timeout while waiting for state to become 'active, inactive' (timeout: 20s)");
}

// Covers a refresh still running when the time-out passes. With a 10 s time-out and 30 s of grace
// the limit is 40 s: a 25 s refresh begun at 3 s ends at 28 s and counts, while a 45 s one ends at
// 48 s and does not.
TEST_F(WaiterTest, GracePeriodForARefreshUnderWay) {
  struct Case {
    kx::Duration refreshTime;
    std::string lateState;
    bool succeeds;
    std::string lastState;
  };
  const Case cases[] = {
      {25s, "active", true, ""},  // finishes inside the grace period at the target
      {25s, "building", false, "building"},
      {25s, "failed", false, "failed"},    // its error becomes the time-out's last error
      {45s, "active", false, "building"},  // beyond the grace period: its result is ignored
  };
  for (const auto& tc : cases) {
    // A new clock and counter for each case, so that the second refresh starts at 3 s every time.
    FakeClock local;
    int n = 0;
    StateChangeConf<std::string> c;
    c.pending = {"building"};
    c.target = {"active"};
    c.timeout = 10s;
    c.minTimeout = 3s;
    c.refresh = [&] {
      // The second refresh starts at 3 s and runs past the 10 s time-out.
      if (++n == 2) local.advance(tc.refreshTime);
      const std::string s = n == 1 ? "building" : tc.lateState;
      return RefreshResult<std::string>{.object = s, .state = s, .error = std::nullopt};
    };
    auto r = waitForState(ctx, local, c);
    EXPECT_EQ(r.has_value(), tc.succeeds) << tc.lateState << " after " << tc.refreshTime.count();
    if (!tc.succeeds) {
      ASSERT_FALSE(r.has_value());
      auto* d = r.error().find<TimeoutError>();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->lastState, tc.lastState);
      // Only "failed", outside both lists, leaves a last error; a late "building" is just a state
      // not yet at the target.
      EXPECT_EQ(d->lastError.has_value(), tc.lateState == "failed");
    }
  }
  EXPECT_NE(std::find(gLines.begin(), gLines.end(), "[WARN] WaitForState starting 30s refresh grace period"),
            gLines.end());
}

TEST_F(WaiterTest, CancelledContextEndsTheWait) {
  auto c = conf({"building"});
  auto cctx = ctx.withCancel();
  c.refresh = [&, n = 0]() mutable {
    // The state stays "building", so only the cancellation can end this wait early. The message
    // tells it apart from a time-out.
    if (++n == 3) cctx.cancel();
    return RefreshResult<std::string>{.object = "1", .state = "building", .error = std::nullopt};
  };
  auto r = waitForState(cctx, clock, c);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "context canceled");
}

TEST_F(WaiterTest, RetryContext) {
  std::deque<std::optional<RetryError>> answers = {retryableError(kx::Error("busy")),
                                                   retryableError(kx::Error("still busy")), std::nullopt};
  // An empty optional means the attempt succeeded. The last answer is kept and repeated, which
  // lets one "locked" entry below stand for a failure that never clears.
  auto next = [&] {
    auto a = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return a;
  };
  ASSERT_TRUE(retryContext(ctx, clock, 1min, next).has_value());
  // Three attempts need two pauses, starting at 500 ms and doubling.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{500ms, 1s}));

  answers = {retryableError(kx::Error("busy")), nonRetryableError(kx::Error("denied"))};
  // The second answer is not retryable, so the call ends with that error rather than trying until
  // the minute is up.
  auto denied = retryContext(ctx, clock, 1min, next);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().message(), "denied");

  // On time-out the last attempt's error is what the caller sees.
  answers = {retryableError(kx::Error("locked"))};
  auto timedOut = retryContext(ctx, clock, 5s, next);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().message(), "locked");
}

}  // namespace
}  // namespace tf
