/*
 * Checks attribute values and puts JSON texts into one form. The Cron and JSON validators collect
 * errors in a result that stays empty when the value passes, while the firewall target check is
 * composed from ready-made validators. Parse failures end up as messages that name the attribute's
 * key.
 */
#include "kestrane/validators.h"

#include <fmt/format.h>

#include "common/json_parse.h"
#include "kestrane/cron.h"
#include "kestrane/patterns.h"
#include "tf/validators.h"

namespace kestrane {

tf::ValidateFunc stringIsValidFirewallTarget() {
  // One match suffices, so a target may be the word "any", an identifier, a CIDR block or a plain
  // address.
  return tf::validation::Any({
      tf::validation::StringInSlice({"any"}, false),
      matchesPattern(serverRegexp),
      matchesPattern(serverGroupRegexp),
      matchesPattern(loadBalancerRegexp),
      tf::validation::IsCIDR(),
      tf::validation::IsIPAddress(),
  });
}

const std::set<std::string>& imageStatusSet() {
  static const std::set<std::string> statuses = {"available", "deprecated"};
  return statuses;
}

tf::ValidationResult validateCronString(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  // Null, unknown and empty values pass here; only a real text is parsed.
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string()) return r;
  const std::string& text = value.asString();
  if (text.empty()) return r;
  if (auto s = parseCron(text); !s)
    r.errors.push_back(fmt::format("{:?} not a valid Cron: {}", key, s.error().message()));
  return r;
}

namespace {
// Parses a JSON object (null counts as the empty object).
[[nodiscard]] kx::Status parseJSONObject(std::string_view text) {
  auto j = kx::parseJSON(text);
  if (!j) return std::unexpected(j.error());
  // The text null passes, while [1] fails with "cannot use a JSON array as an object".
  if (j->is_object() || j->is_null()) return {};
  return kx::fail(fmt::format("cannot use a JSON {} as an object", j->type_name()));
}
}  // namespace

tf::ValidationResult validateJSONObject(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string() || value.asString().empty()) {
    r.errors.push_back(fmt::format("{:?} value must not be empty", key));
    return r;
  }
  if (auto s = parseJSONObject(value.asString()); !s)
    r.errors.push_back(fmt::format("{:?} must be a JSON object: {}", key, s.error().message()));
  return r;
}

bool diffSuppressJSONObject(const std::string&, const std::string& oldValue, const std::string& newValue,
                            const tf::ResourceData&) {
  // Only the empty text and exactly {} count as equal; { } with a space still shows a difference.
  auto emptyObject = [](const std::string& v) { return v.empty() || v == "{}"; };
  return emptyObject(oldValue) && emptyObject(newValue);
}

std::string normalizeJSONString(std::string_view text) {
  if (text.empty()) return {};
  // A document too deep to parse stays as written, like any other text that does not parse;
  // validation refuses it before it is ever sent.
  auto j = kx::parseJSON(text);
  // Invalid UTF-8 is replaced, as dump would otherwise throw; {"b": 1, "a": 2} becomes
  // {"a":2,"b":1}.
  return j ? j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : std::string(text);
}

}  // namespace kestrane
