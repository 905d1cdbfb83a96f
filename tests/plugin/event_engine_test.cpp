// The on-demand event engine: work runs on its own threads, timers fire in order of their
// due times, and a cancelled timer never runs.
#include "plugin/event_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace plugin {
namespace {

using namespace std::chrono_literals;

TEST(OnDemandEventEngine, RunsWorkOnItsOwnThreads) {
  auto engine = makeOnDemandEventEngine();
  EXPECT_FALSE(engine->IsWorkerThread());
  std::promise<bool> onWorker;
  engine->Run([&] { onWorker.set_value(engine->IsWorkerThread()); });
  auto f = onWorker.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());

  // Work that waits for later work must not stall the engine.
  std::promise<void> inner, outer;
  engine->Run([&] {
    engine->Run([&] { inner.set_value(); });
    inner.get_future().wait();
    outer.set_value();
  });
  EXPECT_EQ(outer.get_future().wait_for(5s), std::future_status::ready);
}

TEST(OnDemandEventEngine, TimersFireInDueOrderAndCancelledOnesNever) {
  auto engine = makeOnDemandEventEngine();
  std::mutex mu;
  std::vector<int> fired;
  std::promise<void> last;
  auto record = [&](int n) {
    std::lock_guard lock(mu);
    fired.push_back(n);
  };
  // Far enough apart that a test thread descheduled on a busy machine still cancels in time.
  engine->RunAfter(300ms, [&] {
    record(3);
    last.set_value();
  });
  auto cancelled = engine->RunAfter(10s, [&] { record(2); });
  engine->RunAfter(50ms, [&] { record(1); });
  EXPECT_TRUE(engine->Cancel(cancelled));
  EXPECT_FALSE(engine->Cancel(cancelled));
  ASSERT_EQ(last.get_future().wait_for(30s), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace plugin
