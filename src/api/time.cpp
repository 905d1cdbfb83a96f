/*
 * Converts between timestamp text and a nanosecond UTC time point, working in whole seconds both
 * ways and treating the fraction separately. The parser walks the text by fixed positions up to
 * the seconds, then by a moving index over the optional fraction and the required zone. Formatting
 * writes UTC, so the offset of a parsed text is not kept.
 */
#include "api/time.h"

#include <fmt/format.h>

namespace api {
namespace {

// Reads exactly n decimal digits at a position. The bounds test makes it fail on short text
// instead of reading past the end; out may hold a partial value after a failure.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Time> parseTime(std::string_view s) {
  using namespace std::chrono;
  int y, mo, d, h, mi, sec;
  // Twenty characters are the 19 of date and time plus at least one for the zone, so the fixed
  // indexes after the size test stay in range.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    std::int64_t scale = 100000000;
    // The first digit weighs 100 ms, so ".5" gives 500000000. After nine digits scale is 0, and
    // further digits are accepted but add nothing.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // The offset is subtracted later: 10:20:30+02:00 gives 120 minutes and becomes 08:20:30 UTC.
    offsetMinutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // Whole seconds first: nanoseconds since 1970 in 64 bits reach only from 1677 to 2262, and
  // a time outside would wrap into a wrong one.
  sys_seconds whole = sys_days{date} + hours{h} + minutes{mi} + seconds{sec} - minutes{offsetMinutes};
  constexpr auto limit = duration_cast<seconds>(nanoseconds::max());
  // Excluding both end seconds leaves room to add a fraction below one second without overflow.
  if (whole.time_since_epoch() >= limit || whole.time_since_epoch() <= -limit) return std::nullopt;
  return Time{whole} + nanoseconds{nanos};
}

std::string formatTime(Time t) {
  using namespace std::chrono;
  // The day is taken in whole seconds: the first day of the clock's range starts before
  // what nanoseconds reach, so `t - day` in nanoseconds would overflow.
  const auto whole = floor<seconds>(t);
  const auto day = floor<days>(whole);
  year_month_day ymd{day};
  const seconds tod = whole - day;
  auto h = duration_cast<hours>(tod);
  auto m = duration_cast<minutes>(tod - h);
  auto s = tod - h - m;
  // Flooring keeps this from 0 to 999999999 even before 1970: half a second before the epoch
  // prints as 1969-12-31T23:59:59.5Z.
  auto ns = (t - whole).count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                h.count(), m.count(), s.count());
  if (ns != 0) {
    std::string frac = fmt::format("{:09}", ns);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  out += "Z";
  return out;
}

std::int64_t unixSeconds(Time t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

}  // namespace api
