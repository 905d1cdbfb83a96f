#include "tf/unique_id.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/support/fake_clock.h"

namespace tf {
namespace {

TEST(UniqueIdTest, TimestampFractionAndCounter) {
  using namespace std::chrono;
  // 2024-03-05 06:07:08.123456789 UTC
  const auto t = sys_days{2024y / March / 5} + 6h + 7min + 8s + 123456us;
  kx::testing::FakeClock clock(time_point_cast<system_clock::duration>(t));
  const auto a = prefixedUniqueId("grp-mem-", clock);
  const auto b = prefixedUniqueId("grp-mem-", clock);
  ASSERT_EQ(a.size(), 8 + kUniqueIdSuffixLength);
  EXPECT_EQ(a.substr(0, 26), "grp-mem-202403050607081234");
  std::string ca, cb;
  ASSERT_TRUE(RE2::FullMatch(a, "grp-mem-\\d{18}([0-9a-f]{8})", &ca));
  ASSERT_TRUE(RE2::FullMatch(b, "grp-mem-\\d{18}([0-9a-f]{8})", &cb));
  EXPECT_EQ(std::stoul(cb, nullptr, 16), std::stoul(ca, nullptr, 16) + 1);
  EXPECT_TRUE(uniqueId().starts_with("terraform-"));
  EXPECT_EQ(uniqueId().size(), 10 + kUniqueIdSuffixLength);
}

}  // namespace
}  // namespace tf
