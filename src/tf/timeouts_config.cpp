/*
 * Reads the `timeouts` configuration object: one function turns it into durations, the other
 * reports what is wrong with it. Both accept a null or unknown object as nothing configured.
 */
#include <fmt/format.h>

#include "tf/duration.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

constexpr const char* kKnownKeys[] = {"create", "read", "update", "delete", "default"};

bool isKnownKey(const std::string& k) {
  for (const char* known : kKnownKeys)
    if (k == known) return true;
  return false;
}

}  // namespace

kx::Result<TimeoutMap> configuredTimeouts(const Value& timeouts) {
  TimeoutMap out;
  if (timeouts.isNull() || !timeouts.isKnown()) return out;
  for (const auto& [k, v] : timeouts.entries()) {
    // Values without a usable text yet are skipped, so operationTimeout falls back as if the key
    // were not written.
    if (v.isNull() || !v.isKnown() || v.type().kind() != Type::Kind::String) continue;
    auto d = parseDuration(v.asString());
    // The first malformed duration ends the call, whereas validateTimeouts collects an error for
    // each bad key.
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
    // The order gives a key at most one error: "foo" is reported as unknown, "read" on a resource
    // that does not declare it as not supported, and only then is the duration parsed.
    if (!isKnownKey(k)) {
      diags.addError(fmt::format("Unsupported Timeout configuration key found ({})", k), "", path);
      continue;
    }
    if (std::find(declaredKeys.begin(), declaredKeys.end(), k) == declaredKeys.end()) {
      diags.addError(fmt::format("Timeout Key ({}) is not supported", k), "", path);
      continue;
    }
    if (!v.isKnown() || v.type().kind() != Type::Kind::String) continue;
    if (auto d = parseDuration(v.asString()); !d) diags.addError(d.error().message(), "", path);
  }
  return diags;
}

}  // namespace tf
