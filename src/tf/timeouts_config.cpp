#include <fmt/format.h>

#include "tf/timeouts.h"

namespace tf {
namespace {

constexpr const char* kKnownKeys[] = {"create", "read", "update", "delete", "default"};

bool isKnownKey(const std::string& k) {
  for (const char* known : kKnownKeys)
    if (k == known) return true;
  return false;
}

// Go duration syntax: a sequence of decimal numbers with optional fraction and a unit.
kx::Result<std::chrono::nanoseconds> parseTimeoutText(std::string_view s) {
  const std::string original(s);
  auto invalid = [&]() { return kx::fail(fmt::format("time: invalid duration \"{}\"", original)); };
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == 0) return invalid();
    long double number = 0;
    try {
      number = std::stold(std::string(s.substr(0, i)));
    } catch (const std::exception&) {
      return invalid();
    }
    s.remove_prefix(i);
    size_t u = 0;
    while (u < s.size() && !std::isdigit(static_cast<unsigned char>(s[u])) && s[u] != '.') ++u;
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    long double scale = 0;
    if (unit == "ns")
      scale = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
      scale = 1e3;
    else if (unit == "ms")
      scale = 1e6;
    else if (unit == "s")
      scale = 1e9;
    else if (unit == "m")
      scale = 60e9;
    else if (unit == "h")
      scale = 3600e9;
    else if (unit.empty())
      return kx::fail(fmt::format("time: missing unit in duration \"{}\"", original));
    else
      return kx::fail(fmt::format("time: unknown unit \"{}\" in duration \"{}\"", unit, original));
    total += number * scale;
  }
  if (total > 9.2e18L) return invalid();
  auto ns = std::chrono::nanoseconds(static_cast<int64_t>(total));
  return negative ? -ns : ns;
}

}  // namespace

kx::Result<TimeoutMap> configuredTimeouts(const Value& timeouts) {
  TimeoutMap out;
  if (timeouts.isNull() || !timeouts.isKnown()) return out;
  for (const auto& [k, v] : timeouts.entries()) {
    if (v.isNull() || !v.isKnown() || v.type().kind() != Type::Kind::String) continue;
    auto d = parseTimeoutText(v.asString());
    if (!d) return std::unexpected(d.error());
    out.emplace(k, *d);
  }
  return out;
}

Diagnostics validateTimeouts(const Value& timeouts, const std::vector<std::string>& declaredKeys) {
  Diagnostics diags;
  if (timeouts.isNull() || !timeouts.isKnown()) return diags;
  for (const auto& [k, v] : timeouts.entries()) {
    if (v.isNull()) continue;
    AttributePath path{PathStep::attribute("timeouts"), PathStep::attribute(k)};
    if (!isKnownKey(k)) {
      diags.addError(fmt::format("Unsupported Timeout configuration key found ({})", k), "", path);
      continue;
    }
    if (std::find(declaredKeys.begin(), declaredKeys.end(), k) == declaredKeys.end()) {
      diags.addError(fmt::format("Timeout Key ({}) is not supported", k), "", path);
      continue;
    }
    if (!v.isKnown() || v.type().kind() != Type::Kind::String) continue;
    if (auto d = parseTimeoutText(v.asString()); !d) diags.addError(d.error().message(), "", path);
  }
  return diags;
}

}  // namespace tf
