#include <gtest/gtest.h>

#include "api/time.h"

namespace {

TEST(RecordTime, ParsesRfc3339AndNormalisesToUtc) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: rejected
  };
  const Case cases[] = {
      {"2024-03-01T10:20:30Z", "2024-03-01T10:20:30Z"},
      {"2024-03-01t10:20:30z", "2024-03-01T10:20:30Z"},
      {"2024-03-01T10:20:30.250+01:30", "2024-03-01T08:50:30.25Z"},
      {"2024-03-01T00:10:00-00:20", "2024-03-01T00:30:00Z"},
      {"2023-12-31T23:59:59.999999999-01:00", "2024-01-01T00:59:59.999999999Z"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      // The ends of what the clock holds; beyond them a time would wrap into a wrong one.
      {"2262-04-11T23:47:15.999999999Z", "2262-04-11T23:47:15.999999999Z"},
      {"2262-04-11T23:47:16Z", nullptr},
      {"2262-04-12T00:17:15+00:30", "2262-04-11T23:47:15Z"},
      {"2824-06-01T02:00:00Z", nullptr},
      {"9999-12-31T23:59:59Z", nullptr},
      {"1677-09-21T00:12:45Z", "1677-09-21T00:12:45Z"},
      {"1677-09-21T00:12:44Z", nullptr},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-03-01T24:00:00Z", nullptr},
      {"2024-03-01 10:20:30Z", nullptr},
      {"2024-03-01T10:20:30", nullptr},
      {"2024-03-01T10:20:30.Z", nullptr},
      {"2024-03-01T10:20:30+0100", nullptr},
      {"2024-03-01T10:20:30Zjunk", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = api::parseTime(c.text);
    if (c.utc == nullptr) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      ASSERT_TRUE(t.has_value()) << c.text;
      EXPECT_EQ(api::formatTime(*t), c.utc) << c.text;
    }
  }
  EXPECT_EQ(api::unixSeconds(*api::parseTime("1970-01-01T00:00:01Z")), 1);
  EXPECT_EQ(api::unixSeconds(*api::parseTime("1969-12-31T23:59:59.5Z")), -1);
}

}  // namespace
