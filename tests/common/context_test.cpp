#include "common/context.h"

#include <gtest/gtest.h>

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

}  // namespace
