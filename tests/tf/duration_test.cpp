/*
 * Checks that durations are parsed and printed as Go's time package does, down to the wording of
 * the errors. The tables cover both ends of the 64-bit nanosecond range, and each formatted text
 * is parsed again to show that nothing is lost.
 */
#include "tf/duration.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

using namespace std::chrono_literals;

TEST(DurationTest, ParsesGoSyntax) {
  // Both Unicode characters for micro, U+00B5 and U+03BC, are accepted beside plain u. Digits
  // finer than a nanosecond are dropped, so the long fraction gives exactly 1s.
  const std::pair<std::string, kx::Duration> cases[] = {
      {"0", 0s},
      {"-0", 0s},
      {"10m", 10min},
      {"1h30m", 90min},
      {"2.5s", 2500ms},
      {"300ms", 300ms},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"5.s", 5s},
      {"-1m30s", -90s},
      {"+3s", 3s},
      {"10us", 10us},
      {"10\u00b5s", 10us},
      {"10\u03bcs", 10us},
      {"7ns", 7ns},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"9223372036854775807ns", kx::Duration(INT64_MAX)},
      {"-9223372036854775808ns", kx::Duration(INT64_MIN)},
      {"0.000000001s", 1ns},
      {"1.0000000000000000000001s", 1s},
  };
  for (const auto& [in, want] : cases) {
    auto d = parseDuration(in);
    ASSERT_TRUE(d.has_value()) << in << ": " << d.error().message();
    EXPECT_EQ(*d, want) << in;
  }
}

TEST(DurationTest, RejectsWithGoMessages) {
  // A unit runs up to the next digit or dot, which is why the space in "1 m" is part of the
  // unknown unit. The last two overflow: one nanosecond past the maximum, and 3000000h, about
  // 1.08e19 ns against a limit near 9.22e18.
  const std::pair<std::string, std::string> cases[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"1h5", "time: missing unit in duration \"1h5\""},
      {"3d", "time: unknown unit \"d\" in duration \"3d\""},
      {"1 m", "time: unknown unit \" m\" in duration \"1 m\""},
      {"m", "time: invalid duration \"m\""},
      {".s", "time: invalid duration \".s\""},
      {"-", "time: invalid duration \"-\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const auto& [in, want] : cases) {
    auto d = parseDuration(in);
    ASSERT_FALSE(d.has_value()) << in;
    EXPECT_EQ(d.error().message(), want);
  }
}

TEST(DurationTest, FormatsLikeGo) {
  // Leading zero units are left out but later ones stay, so 1h prints as 1h0m0s. The smallest
  // value matters because its magnitude does not fit in a signed 64-bit integer and cannot simply
  // be negated.
  const std::pair<kx::Duration, std::string> cases[] = {
      {0s, "0s"},
      {5min, "5m0s"},
      {20min, "20m0s"},
      {1h, "1h0m0s"},
      {90min + 5s, "1h30m5s"},
      {2500ms, "2.5s"},
      {300ms, "300ms"},
      {1500us, "1.5ms"},
      {1us, "1\u00b5s"},
      {2ns, "2ns"},
      {-90s, "-1m30s"},
      {30s, "30s"},
      {kx::Duration(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) {
    EXPECT_EQ(formatDuration(d), want);
    auto back = parseDuration(want);
    ASSERT_TRUE(back.has_value()) << want;
    EXPECT_EQ(*back, d) << want;
  }
}

}  // namespace
}  // namespace tf
