/*
 * Checks a cron expression by narrowing it step by step: the text is split into fields at white
 * space, a field into elements at commas, and an element into a day form, a step or a span, down
 * to single values. The number of fields picks the layout, which pairs each position with its name
 * and bounds. The first error found ends the check and is returned as it is. No schedule is built;
 * success carries no data.
 */
#include "kestrane/cron.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/absl_view.h"

namespace kestrane {
namespace {

enum class Kind { Second, Minute, Hour, DayOfMonth, Month, DayOfWeek, Year };

// Both bounds are inclusive. The kind decides which names and day forms a field accepts, and the
// name appears in error messages.
struct Field {
  Kind kind;
  const char* name;
  int min;
  int max;
};

constexpr Field kSecond{Kind::Second, "second", 0, 59};
constexpr Field kMinute{Kind::Minute, "minute", 0, 59};
constexpr Field kHour{Kind::Hour, "hour", 0, 23};
constexpr Field kDayOfMonth{Kind::DayOfMonth, "day-of-month", 1, 31};
constexpr Field kMonth{Kind::Month, "month", 1, 12};
// 7 is accepted as a second spelling of Sunday, as most cron dialects do.
constexpr Field kDayOfWeek{Kind::DayOfWeek, "day-of-week", 0, 7};
constexpr Field kYear{Kind::Year, "year", 1970, 2099};

// Maps lower-case full names and their first three letters to 1-12, so "september" and "sep" both
// give 9. "may" is its own abbreviation and is stored twice with the same number.
const std::map<std::string, int>& monthNames() {
  static const std::map<std::string, int> names = [] {
    const std::array<const char*, 12> full = {"january",   "february", "march",    "april",
                                              "may",       "june",     "july",     "august",
                                              "september", "october",  "november", "december"};
    std::map<std::string, int> m;
    for (int i = 0; i < 12; ++i) {
      m[full[i]] = i + 1;
      m[std::string(full[i]).substr(0, 3)] = i + 1;
    }
    return m;
  }();
  return names;
}

// Numbers the days from Sunday as 0, in full and three-letter form. The spelling 7 for Sunday
// exists only as a digit, so "sun" gives 0.
const std::map<std::string, int>& dayNames() {
  static const std::map<std::string, int> names = [] {
    const std::array<const char*, 7> full = {"sunday",   "monday", "tuesday", "wednesday",
                                             "thursday", "friday", "saturday"};
    std::map<std::string, int> m;
    for (int i = 0; i < 7; ++i) {
      m[full[i]] = i;
      m[std::string(full[i]).substr(0, 3)] = i;
    }
    return m;
  }();
  return names;
}

std::optional<int> number(std::string_view s) {
  // Nine digits at most keep the result within a 32-bit int.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed, so "5x" is no number. A leading minus does parse: "-5" gives
  // -5 and is left to the bounds check in value().
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

[[nodiscard]] kx::Status syntaxError(const Field& f, std::string_view text) {
  return kx::fail(fmt::format("syntax error in {} field: '{}'", f.name, text));
}

// A single value of the field: a number within bounds, or a month or day name.
[[nodiscard]] kx::Result<int> value(const Field& f, std::string_view text) {
  std::optional<int> v = number(text);
  if (!v) {
    // Names are tried only after the number parse fails, and case does not matter: "MON" and "mon"
    // both give 1.
    const std::string name = absl::AsciiStrToLower(kx::toAbslView(text));
    if (f.kind == Kind::Month) {
      if (auto it = monthNames().find(name); it != monthNames().end()) v = it->second;
    } else if (f.kind == Kind::DayOfWeek) {
      if (auto it = dayNames().find(name); it != dayNames().end()) v = it->second;
    }
  }
  if (!v) return std::unexpected(kx::Error(fmt::format("syntax error in {} field: '{}'", f.name, text)));
  if (*v < f.min || *v > f.max)
    return std::unexpected(
        kx::Error(fmt::format("value {} out of range [{}-{}] in {} field", *v, f.min, f.max, f.name)));
  return *v;
}

// "*", "?", "v" or "a-b".
[[nodiscard]] kx::Status span(const Field& f, std::string_view text) {
  if (text == "*" || text == "?") return {};
  // A dash in first place is not a range sign, so "-5" goes to value() whole and is reported as
  // out of range.
  if (auto dash = text.find('-'); dash != std::string_view::npos && dash > 0) {
    auto a = value(f, text.substr(0, dash));
    if (!a) return kx::fail(a.error());
    auto b = value(f, text.substr(dash + 1));
    if (!b) return kx::fail(b.error());
    // Ranges do not wrap. "sat-sun" becomes 6-0 and is refused, while "sat-7" passes; equal ends
    // such as "5-5" pass too.
    if (*a > *b) return kx::fail(fmt::format("range '{}' runs backwards in {} field", text, f.name));
    return {};
  }
  auto v = value(f, text);
  if (!v) return kx::fail(v.error());
  return {};
}

// The L, W and # forms of the day fields; nullopt when `text` is none of them.
std::optional<kx::Status> dayForm(const Field& f, std::string_view text) {
  // Lower-casing keeps the length, so positions found in `t` also fit `text`, whose original
  // spelling goes into the messages.
  const std::string t = absl::AsciiStrToLower(kx::toAbslView(text));
  if (f.kind == Kind::DayOfMonth) {
    if (t == "l" || t == "lw") return kx::Status{};
    // In "15W" the part before the W is checked as a day, here 15. A range before it fails, since
    // value() takes one value only.
    if (t.size() > 1 && t.back() == 'w') {
      auto v = value(f, std::string_view(text).substr(0, text.size() - 1));
      if (!v) return kx::Status(kx::fail(v.error()));
      return kx::Status{};
    }
    return std::nullopt;
  }
  if (f.kind != Kind::DayOfWeek) return std::nullopt;
  if (t == "l") return kx::Status{};
  // "5L" and "friL" both check 5 as the weekday.
  if (t.size() > 1 && t.back() == 'l') {
    auto v = value(f, std::string_view(text).substr(0, text.size() - 1));
    if (!v) return kx::Status(kx::fail(v.error()));
    return kx::Status{};
  }
  // "fri#2" checks "fri" as a weekday and 2 as the count, which must lie within 1-5. "#2" fails
  // because the weekday is empty.
  if (auto hash = t.find('#'); hash != std::string::npos) {
    auto v = value(f, std::string_view(text).substr(0, hash));
    if (!v) return kx::Status(kx::fail(v.error()));
    auto n = number(std::string_view(t).substr(hash + 1));
    if (!n || *n < 1 || *n > 5) return kx::Status(syntaxError(f, text));
    return kx::Status{};
  }
  return std::nullopt;
}

[[nodiscard]] kx::Status element(const Field& f, std::string_view text) {
  if (text.empty()) return syntaxError(f, text);
  // Day forms come first because span() knows nothing of L, W or #. Only nullopt lets the text go
  // on; a form with a bad value ends here with its error.
  if (auto form = dayForm(f, text)) return *form;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    auto step = number(text.substr(slash + 1));
    if (!step || *step < 1 || *step > f.max - f.min + 1) return syntaxError(f, text);
    std::string_view base = text.substr(0, slash);
    // A bare "?" is fine in span(), but it cannot carry a step.
    if (base == "?") return syntaxError(f, text);
    return span(f, base);
  }
  return span(f, text);
}

[[nodiscard]] kx::Status field(const Field& f, std::string_view text) {
  // Empty parts are kept by the split, so "1,,2" and a trailing comma reach element() as empty
  // text and fail.
  for (absl::string_view part : absl::StrSplit(kx::toAbslView(text), ','))
    if (auto s = element(f, kx::toStdView(part)); !s) return s;
  return {};
}

// Fields are separated by any run of ASCII white space.
constexpr absl::string_view kFieldSeparators = " \t\n\v\f\r";

std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> out;
  for (absl::string_view piece :
       absl::StrSplit(kx::toAbslView(s), absl::ByAnyChar(kFieldSeparators), absl::SkipEmpty()))
    out.push_back(kx::toStdView(piece));
  return out;
}

}  // namespace

kx::Status parseCron(std::string_view expression) {
  auto fields = splitFields(expression);
  // Schedule names match in lower case only, and must stand alone: "@daily x" has two fields and
  // ends as "missing field(s)".
  if (fields.size() == 1 && fields[0].starts_with('@')) {
    static const std::array<std::string_view, 6> schedules = {"@yearly", "@annually", "@monthly",
                                                              "@weekly", "@daily",    "@hourly"};
    if (std::find(schedules.begin(), schedules.end(), fields[0]) != schedules.end()) return {};
    return kx::fail(fmt::format("unknown schedule '{}'", fields[0]));
  }
  if (fields.size() < 5) return kx::fail("missing field(s)");
  // An eighth field is an error, and the message quotes only that one.
  if (fields.size() > 7)
    return kx::fail(fmt::format("unexpected text after the last field: '{}'", fields[7]));
  // Six fields add a year at the end, not seconds at the front. "0 0 12 * * 1" is therefore read
  // with 1 as the year and fails the 1970-2099 bounds.
  std::vector<const Field*> layout;
  if (fields.size() == 5)
    layout = {&kMinute, &kHour, &kDayOfMonth, &kMonth, &kDayOfWeek};
  else if (fields.size() == 6)
    layout = {&kMinute, &kHour, &kDayOfMonth, &kMonth, &kDayOfWeek, &kYear};
  else
    layout = {&kSecond, &kMinute, &kHour, &kDayOfMonth, &kMonth, &kDayOfWeek, &kYear};
  for (size_t i = 0; i < layout.size(); ++i)
    if (auto s = field(*layout[i], fields[i]); !s) return s;
  return {};
}

}  // namespace kestrane
