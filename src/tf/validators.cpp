/*
 * Builds closures that check one attribute value and answer with a ValidationResult, which stays
 * empty when the value passes. A builder fixes its limits or pattern when it is called; the
 * attribute's key arrives with each check, so one closure can serve several attributes. The
 * closures first test the value through isString or integer, since the Value accessors must not be
 * called on a null, unknown or differently typed value, and stop there with a type error. Any is
 * the exception: it hands the value on to other closures and merges what they report.
 */
#include "tf/validators.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "common/base64.h"
#include "tf/go_format.h"
#include "tf/lazy_regexp.h"

namespace tf::validation {

namespace {

ValidationResult error(std::string text) { return {.warnings = {}, .errors = {std::move(text)}}; }

// Null and unknown strings fail too, so the validators report them as a type error instead of
// reading them.
bool isString(const Value& v) { return v.type().kind() == Type::Kind::String && v.isKnown() && !v.isNull(); }

std::optional<int64_t> integer(const Value& v) {
  if (v.type().kind() != Type::Kind::Number || v.isNull() || !v.isKnown()) return std::nullopt;
  return v.asNumber().toInt64();
}

}  // namespace

bool isIPAddress(std::string_view s) {
  // inet_pton needs a terminated C string, which a string_view does not promise.
  const std::string text(s);
  // Sixteen bytes hold the larger of the two results, an IPv6 address; an IPv4 address fills four.
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool isCIDR(std::string_view s) {
  const auto slash = s.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string addr(s.substr(0, slash));
  const auto mask = s.substr(slash + 1);
  unsigned char buf[16];
  int bits = 0;
  if (inet_pton(AF_INET, addr.c_str(), buf) == 1) {
    bits = 32;
  } else if (inet_pton(AF_INET6, addr.c_str(), buf) == 1) {
    bits = 128;
  } else {
    return false;
  }
  // An empty prefix would otherwise leave n at 0 and pass. Three digits keep n at 999 or less, so
  // the sum below cannot overflow.
  if (mask.empty() || mask.size() > 3) return false;
  int n = 0;
  for (char c : mask) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // The family found above sets the limit: "/33" after an IPv4 address gives 33 > 32 and fails,
  // while after an IPv6 address it passes.
  return n <= bits;
}

ValidateFunc StringInSlice(std::vector<std::string> valid, bool ignoreCase) {
  return [valid = std::move(valid), ignoreCase](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", key));
    const auto& s = v.asString();
    for (const auto& option : valid) {
      // EqualsIgnoreCase folds ASCII letters only; other characters must match exactly.
      if (s == option || (ignoreCase && absl::EqualsIgnoreCase(s, option))) return {};
    }
    return error(fmt::format("expected {} to be one of {}, got {}", key, goQuoteList(valid), s));
  };
}

ValidateFunc StringMatch(std::string pattern, std::string message) {
  LazyRegexp lazy(std::move(pattern), /*quiet=*/true);
  return [lazy, message = std::move(message)](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", key));
    // The pattern is asked for when a value is checked, so one that RE2 cannot compile shows up as
    // an error on the attribute.
    const RE2* re = &lazy.compiled();
    if (!re->ok())
      return error(fmt::format("invalid regular expression {}: {}", goQuote(re->pattern()), re->error()));
    if (RE2::PartialMatch(v.asString(), *re)) return {};
    if (!message.empty()) return error(fmt::format("invalid value for {} ({})", key, message));
    return error(fmt::format("expected value of {} to match regular expression {}, got {}", key,
                             goQuote(re->pattern()), v.asString()));
  };
}

ValidateFunc Any(std::vector<ValidateFunc> validators) {
  return [validators = std::move(validators)](const Value& v, const std::string& key) -> ValidationResult {
    ValidationResult all;
    for (const auto& validate : validators) {
      auto r = validate(v, key);
      // The first success discards what earlier validators collected, their warnings included.
      // With no validators the loop does not run and the value passes.
      if (r.ok()) return {};
      all.warnings.insert(all.warnings.end(), r.warnings.begin(), r.warnings.end());
      all.errors.insert(all.errors.end(), r.errors.begin(), r.errors.end());
    }
    return all;
  };
}

ValidateFunc IntAtLeast(int64_t min) {
  return [min](const Value& v, const std::string& key) -> ValidationResult {
    auto n = integer(v);
    if (!n) return error(fmt::format("expected type of {} to be integer", key));
    if (*n < min) return error(fmt::format("expected {} to be at least ({}), got {}", key, min, *n));
    return {};
  };
}

ValidateFunc IntBetween(int64_t min, int64_t max) {
  return [min, max](const Value& v, const std::string& key) -> ValidationResult {
    auto n = integer(v);
    if (!n) return error(fmt::format("expected type of {} to be integer", key));
    // Both ends belong to the range; a min above max rejects every integer.
    if (*n < min || *n > max) {
      return error(fmt::format("expected {} to be in the range ({} - {}), got {}", key, min, max, *n));
    }
    return {};
  };
}

ValidateFunc StringLenBetween(int min, int max) {
  return [min, max](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", key));
    const auto len = v.asString().size();
    // A negative min counts as 0 and a negative max means no upper limit. Clamping comes before
    // the cast, as a negative int cast to size_t would become a huge length.
    if (len < static_cast<size_t>(std::max(min, 0)) || (max >= 0 && len > static_cast<size_t>(max))) {
      return error(fmt::format("expected length of {} to be in the range ({} - {}), got {}", key, min, max,
                               v.asString()));
    }
    return {};
  };
}

ValidateFunc StringIsNotWhiteSpace() {
  return [](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", goQuote(key)));
    const auto& s = v.asString();
    // An empty string fails here as well. Only ASCII white space is stripped, so a non-breaking
    // space counts as content.
    if (absl::StripAsciiWhitespace(s).empty()) {
      return error(fmt::format("expected {} to not be an empty string or whitespace", goQuote(key)));
    }
    return {};
  };
}

ValidateFunc StringIsNotEmpty() {
  return [](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", goQuote(key)));
    if (v.asString().empty())
      return error(fmt::format("expected {} to not be an empty string, got ", goQuote(key)));
    return {};
  };
}

ValidateFunc StringIsBase64() {
  return [](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", goQuote(key)));
    if (!kx::isBase64(v.asString())) {
      return error(fmt::format("expected {} to be a base64 string, got {}", goQuote(key), v.asString()));
    }
    return {};
  };
}

ValidateFunc IsCIDR() {
  return [](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", key));
    const auto& s = v.asString();
    if (!isCIDR(s)) {
      return error(fmt::format("expected {} to be a valid IPv4 Value, got {}: invalid CIDR address: {}",
                               goQuote(key), s, s));
    }
    return {};
  };
}

ValidateFunc IsIPAddress() {
  return [](const Value& v, const std::string& key) -> ValidationResult {
    if (!isString(v)) return error(fmt::format("expected type of {} to be string", key));
    if (!isIPAddress(v.asString())) {
      return error(fmt::format("expected {} to contain a valid IP, got: {}", key, v.asString()));
    }
    return {};
  };
}

}  // namespace tf::validation
