// Attribute helpers shared by the resources: assigning changed attributes into request
// records, digests and hashes, Base64, and the validators and identifier patterns.
#pragma once

#include <re2/re2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/enumeration.h"
#include "tf/resource_data.h"
#include "tf/schema.h"

namespace kestrane {

// An identifier pattern with the message a mismatch reports.
struct IdentifierPattern {
  IdentifierPattern(std::string pattern, std::string message);
  std::string pattern;
  std::string message;
  std::shared_ptr<const re2::RE2> regexp;
  bool matches(std::string_view text) const { return re2::RE2::PartialMatch(text, *regexp); }
};

// Compiled once at load time and read-only afterwards.
extern const IdentifierPattern serverRegexp;
extern const IdentifierPattern serverGroupRegexp;
extern const IdentifierPattern databaseTypeRegexp;
extern const IdentifierPattern databaseServerRegexp;
extern const IdentifierPattern databaseSnapshotRegexp;
extern const IdentifierPattern loadBalancerRegexp;
extern const IdentifierPattern zoneRegexp;
extern const IdentifierPattern serverTypeRegexp;
extern const IdentifierPattern firewallPolicyRegexp;
extern const IdentifierPattern serverInterfaceRegexp;
extern const IdentifierPattern imageRegexp;
extern const IdentifierPattern volumeRegexp;
extern const IdentifierPattern icmpTypeRegexp;
extern const IdentifierPattern portRangeRegexp;
extern const IdentifierPattern dnsNameRegexp;

// The image statuses an image data source may pick.
const std::set<std::string>& imageStatusSet();

// A schema validator for a pattern: "invalid value for KEY (MESSAGE)" on mismatch.
tf::ValidateFunc matchesPattern(const IdentifierPattern& p);

// The assign helpers act only when the attribute has a change, so an unchanged attribute
// is not sent and a removed one is sent as its empty value.
void assignString(const tf::ResourceData& d, std::optional<std::string>& field, std::string_view key);
void assignInt(const tf::ResourceData& d, std::optional<uint32_t>& field, std::string_view key);
void assignByte(const tf::ResourceData& d, std::optional<uint8_t>& field, std::string_view key);
void assignBool(const tf::ResourceData& d, std::optional<bool>& field, std::string_view key);

// The elements of a set of texts that are non-empty, in set order.
std::vector<std::string> sliceFromStringSet(const tf::ResourceData& d, std::string_view key);

template <class V>
void assignMap(const tf::ResourceData& d, std::optional<std::map<std::string, V>>& field,
               std::string_view key) {
  if (!d.hasChange(key)) return;
  std::map<std::string, V> out;
  for (const auto& [k, v] : d.getStringMap(key)) out.emplace(k, V(v));
  field = std::move(out);
}

// A JSON-object field of texts (e.g. a config map's data).
void assignMap(const tf::ResourceData& d, std::optional<nlohmann::json>& field, std::string_view key);

template <class Field>
void assignStringSet(const tf::ResourceData& d, Field& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  field = sliceFromStringSet(d, key);
}

// A text outside the enumeration leaves the field as it was.
template <api::enums::Enumeration E>
void assignEnum(const tf::ResourceData& d, E& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  const std::string text = d.getString(key);
  if (!text.empty()) (void)api::enums::unmarshalText(field, text);
}

// SHA-1 of the text as 40 lower-case hexadecimal characters.
std::string userDataHashSum(std::string_view text);
// The state function of attributes that keep a digest instead of the text.
std::string hashString(const tf::Value& value);

bool isBase64Encoded(std::string_view text);
std::string base64Encode(std::string_view text);

std::chrono::sys_time<std::chrono::nanoseconds> timeFromFloat(double seconds);

// Non-negative CRC-32 of the text, the hash of a set element.
int HashcodeString(std::string_view text);

tf::ValidationResult ValidateCronString(const tf::Value& value, const std::string& key);
tf::ValidationResult validateJSONObject(const tf::Value& value, const std::string& key);
bool diffSuppressJSONObject(const std::string& key, const std::string& oldValue, const std::string& newValue,
                            const tf::ResourceData& d);
// Compact re-encoding with sorted keys; empty and unparsable texts stay as they are.
std::string normalizeJSONString(std::string_view text);

tf::ValidateFunc stringIsValidFirewallTarget();

}  // namespace kestrane
