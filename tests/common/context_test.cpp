#include "common/context.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace {

using namespace std::chrono_literals;

TEST(ContextTest, ALinkedContextEndsWithEitherSideAndEndsNeither) {
  auto parent = kx::Context::background().withCancel();
  auto other = kx::Context::background().withCancel();
  auto linked = parent.linkedWith(other);
  EXPECT_FALSE(linked.done());
  other.cancel();
  ASSERT_TRUE(linked.done());
  EXPECT_EQ(linked.err()->message(), "context canceled");
  EXPECT_FALSE(parent.done());

  auto second = parent.linkedWith(kx::Context::background().withCancel());
  parent.cancel();
  EXPECT_TRUE(second.done());

  auto live = kx::Context::background().withCancel();
  auto third = kx::Context::background().linkedWith(live);
  third.cancel();
  EXPECT_FALSE(live.done());
}

TEST(ContextTest, ALinkedContextTakesTheEarlierDeadline) {
  auto soon = kx::Context::background().withTimeout(1h);
  auto later = kx::Context::background().withTimeout(2h);
  EXPECT_EQ(later.linkedWith(soon).deadline(), soon.deadline());
  EXPECT_EQ(soon.linkedWith(later).deadline(), soon.deadline());
  EXPECT_EQ(soon.linkedWith(kx::Context::background()).deadline(), soon.deadline());
}

// A provider's root context lives as long as its process and every call is made under it.
TEST(ContextTest, ContextsMadeAndDroppedUnderALongLivedOneLeaveNothingBehind) {
  auto inUse = [] { return mallinfo2().uordblks; };
  auto root = kx::Context::background().withCancel();
  auto other = kx::Context::background().withCancel();
  const auto before = inUse();
  for (int i = 0; i < 100000; ++i) {
    auto call = kx::Context::background().withCancel();
    auto op = root.linkedWith(call).withTimeout(1h);
    auto sibling = other.withCancel();
  }
  EXPECT_LT(inUse() - before, 1u << 20);  // leaking, each round kept almost 1 KB
  root.cancel();
  EXPECT_FALSE(other.done());
}

TEST(ContextTest, AChildMadeOfAnEndedContextIsEndedAndKeepsTheCause) {
  auto expired = kx::Context::background().withTimeout(-1s);
  EXPECT_TRUE(expired.done());
  auto child = expired.withCancel();
  ASSERT_TRUE(child.done());
  EXPECT_EQ(child.err()->message(), "context deadline exceeded");
  auto linked = kx::Context::background().withCancel().linkedWith(expired);
  EXPECT_EQ(linked.err()->message(), "context deadline exceeded");
}

TEST(ContextTest, ADeadlineIsToldFromACancellation) {
  auto live = kx::Context::background().withTimeout(1h);
  auto cancelled = kx::Context::background().withTimeout(1h);
  cancelled.cancel();
  auto expired = kx::Context::background().withTimeout(-1s);
  auto parent = kx::Context::background().withTimeout(1h);
  auto childOfCancelled = parent.withTimeout(1h);
  parent.cancel();
  auto liveParent = kx::Context::background().withCancel();
  auto childExpired = liveParent.withTimeout(-1s);
  auto childOfExpired = expired.withCancel();
  auto linkedToCancelled = kx::Context::background().withTimeout(1h).linkedWith(cancelled);
  auto linkedToExpired = kx::Context::background().withCancel().linkedWith(expired);

  struct Case {
    const char* name;
    const kx::Context& ctx;
    bool done;
    bool deadline;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"live", live, false, false},
           {"cancelled", cancelled, true, false},
           {"expired", expired, true, true},
           {"child of a cancelled parent", childOfCancelled, true, false},
           {"child whose own deadline passed", childExpired, true, true},
           {"child of an expired parent", childOfExpired, true, true},
           {"linked to a cancelled context", linkedToCancelled, true, false},
           {"linked to an expired context", linkedToExpired, true, true},
       }) {
    EXPECT_EQ(c.ctx.done(), c.done) << c.name;
    EXPECT_EQ(c.ctx.deadlineExceeded(), c.deadline) << c.name;
  }
  EXPECT_FALSE(liveParent.done());
}

}  // namespace
