#include "kestrane/cron.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(CronTest, AcceptsValidExpressions) {
  for (const char* expr : {
           "* * * * *",                            // five fields
           "0 12 * * ?",                           // question mark
           "*/15 0-6 1,15 * mon-fri",              // steps, ranges, lists, day names
           "5-55/10 * * jan,JUL,december sunday",  // month names, full and short, any case
           "0 0 L * *",                            // last day of month
           "0 0 15W * *",                          // nearest weekday
           "0 0 LW * *",
           "0 0 * * 5L",         // last friday
           "0 0 * * 1#2",        // second monday
           "0 0 1 1 * 2030",     // six fields: year last
           "30 0 0 1 1 * 2030",  // seven fields: seconds first
           "@yearly",
           "@annually",
           "@monthly",
           "@weekly",
           "@daily",
           "@hourly",
           "  0   0 * *   *  ",  // any white space between fields
           "0\t0\n*\r* \f*\v",   // tabs, line ends and the other ASCII spaces too
       }) {
    EXPECT_TRUE(parseCron(expr).has_value()) << expr << ": " << parseCron(expr).error().message();
  }
}

TEST(CronTest, RejectsInvalidExpressions) {
  struct Case {
    const char* expr;
    const char* error;  // part of the error text
  };
  for (const Case& c : std::initializer_list<Case>{
           {"* * * *", "missing field(s)"},
           {"", "missing field(s)"},
           {"60 * * * *", "out of range"},
           {"* 24 * * *", "out of range"},
           {"* * 0 * *", "out of range"},
           {"* * * 13 *", "out of range"},
           {"* * * * 8", "out of range"},
           {"0 0 1 1 * 1969", "out of range"},
           {"* * * * foo", "day-of-week"},
           {"* * * mon *", "month"},  // a day name is no month
           {"*/0 * * * *", "minute"},
           {"10-5 * * * *", "backwards"},
           {"1,,2 * * * *", "minute"},
           {"0 0 L * 1W", "day-of-week"},  // W belongs to the day of month
           {"0 0 * * 1#6", "day-of-week"},
           {"@every", "unknown schedule"},
           {"a-b * * * *", "minute"},
           {"0 0 0 1 1 * 2030 extra", "unexpected text after the last field: 'extra'"},
       }) {
    auto r = parseCron(c.expr);
    ASSERT_FALSE(r.has_value()) << c.expr;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.expr << ": " << r.error().message();
  }
}

}  // namespace
}  // namespace kestrane
