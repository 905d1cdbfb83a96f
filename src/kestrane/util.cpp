/*
 * Copies changed attributes into request fields, computes digests, hashes and Base64, and checks
 * or normalizes attribute texts for the resource schemas. The identifier patterns are built at
 * load time, and matchesPattern turns their text and message into schema validators. The value
 * validators here gather messages in a ValidationResult, and JSON parse exceptions are caught and
 * become an error status or a fallback text.
 */
#include "kestrane/util.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "kestrane/cron.h"
#include "tf/validators.h"

namespace kestrane {

// The expression is compiled from the member, since p has been moved from by then. This relies on
// pattern being declared before regexp in the struct, because members are initialized in
// declaration order.
IdentifierPattern::IdentifierPattern(std::string p, std::string m)
    : pattern(std::move(p)), message(std::move(m)), regexp(std::make_shared<const re2::RE2>(pattern)) {}

// The anchors matter because matches() is a partial match: "srv-abc12" passes and "srv-abc123"
// does not. The five dots take any characters except a newline.
const IdentifierPattern serverRegexp{"^srv-.....$", "must be a valid server ID"};
const IdentifierPattern serverGroupRegexp{"^grp-.....$", "must be a valid server group ID"};
const IdentifierPattern databaseTypeRegexp{"^dbt-.....$", "must be a valid database type ID"};
const IdentifierPattern databaseServerRegexp{"^dbs-.....$", "must be a valid database server ID"};
const IdentifierPattern databaseSnapshotRegexp{"^dbi-.....$", "must be a valid database snapshot ID"};
const IdentifierPattern loadBalancerRegexp{"^lba-.....$", "must be a valid load balancer ID"};
// Takes an ID or a handle such as "gb1-a" or "gb1s-b".
const IdentifierPattern zoneRegexp{"^(zon-.....$|gb1s?-[ab])$", "must be a valid zone ID or handle"};
const IdentifierPattern serverTypeRegexp{"^typ-.....$", "must be a valid server type"};
const IdentifierPattern firewallPolicyRegexp{"^fwp-.....$", "must be a valid firewall policy ID"};
const IdentifierPattern serverInterfaceRegexp{"^int-.....$", "must by a valid server interface ID"};
const IdentifierPattern imageRegexp{"^img-.....$", "must be a valid image ID"};
const IdentifierPattern volumeRegexp{"^vol-.....$", "must be a valid volume ID"};
const IdentifierPattern icmpTypeRegexp{"^[a-z-]+$", "must be a valid ICMP type"};
const IdentifierPattern portRangeRegexp{"^[0-9:,-]+$", "must be a valid set of port ranges"};
// Needs at least one dot. Labels before the last have 1 to 63 characters with no hyphen at either
// end; the last needs at least two. Upper case and a trailing dot do not match.
const IdentifierPattern dnsNameRegexp{
    "^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$", "must be a valid DNS name"};

tf::ValidateFunc matchesPattern(const IdentifierPattern& p) {
  return tf::validation::StringMatch(p.pattern, p.message);
}

tf::ValidateFunc stringIsValidFirewallTarget() {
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

void assignString(const tf::ResourceData& d, std::optional<std::string>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  field = d.getString(key);
}

void assignInt(const tf::ResourceData& d, std::optional<uint32_t>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  field = static_cast<uint32_t>(d.getInt(key));
}

void assignByte(const tf::ResourceData& d, std::optional<uint8_t>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  // Only the low eight bits are kept, so 300 would be stored as 44.
  field = static_cast<uint8_t>(d.getInt(key) & 0xff);
}

void assignBool(const tf::ResourceData& d, std::optional<bool>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  field = d.getBool(key);
}

void assignMap(const tf::ResourceData& d, std::optional<nlohmann::json>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  // Starts as an explicit object, because a default JSON value is null and a removed map must go
  // out as {}.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, v] : d.getStringMap(key)) out[k] = v;
  field = std::move(out);
}

std::vector<std::string> sliceFromStringSet(const tf::ResourceData& d, std::string_view key) {
  std::vector<std::string> out;
  for (auto& s : d.getStringList(key))
    if (!s.empty()) out.push_back(std::move(s));
  return out;
}

std::string userDataHashSum(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr);
  std::string out;
  out.reserve(length * 2);
  // The padding keeps a leading zero, so the byte 0x0a adds "0a" and the length stays at two
  // characters per byte.
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string hashString(const tf::Value& value) {
  // Null, unknown and non-text values give an empty text instead of a digest.
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string()) return {};
  return userDataHashSum(value.asString());
}

namespace {
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Judges by form alone: line breaks are dropped, then the length must be a multiple of four and
// the characters must fit. A plain word such as "abcd" therefore counts as encoded.
bool isBase64Encoded(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') s += c;
  if (s.size() % 4 != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '=') {
      // Padding only in the last two places of the last quantum, and only at its end.
      const size_t fromEnd = s.size() - i;
      // "ab==" and "abc=" pass, "a===" fails here, and "ab=c" fails at the next check.
      if (fromEnd > 2) return false;
      if (fromEnd == 2 && s.back() != '=') return false;
      continue;
    }
    if (kBase64Alphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Text that already has Base64 form is returned unchanged, line breaks included, so encoding a
// result again does not alter it.
std::string base64Encode(std::string_view text) {
  if (isBase64Encoded(text)) return std::string(text);
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // The casts keep bytes above 127 from being sign-extended into the neighbouring bits. "Man"
    // gives 0x4D616E, which is written as "TWFu".
    const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "=": "M"
  // becomes "TQ==".
  if (const size_t rest = text.size() - i; rest > 0) {
    uint32_t n = uint8_t(text[i]) << 16;
    if (rest == 2) n |= uint8_t(text[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::chrono::sys_time<std::chrono::nanoseconds> timeFromFloat(double seconds) {
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  auto secs = static_cast<int64_t>(whole);
  auto nanos = static_cast<int64_t>(fraction * 1e9);  // truncated toward zero
  // Keeps the nanoseconds non-negative by borrowing a second: -1.25 splits into -1 and -250000000,
  // which becomes -2 and 750000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(secs) +
                                                         std::chrono::nanoseconds(nanos));
}

int HashcodeString(std::string_view text) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  const auto v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v >= 0) return v;
  // The smallest 32-bit value has no positive counterpart and negating it would overflow, so it
  // maps to 0.
  if (v == std::numeric_limits<int32_t>::min()) return 0;
  return -v;
}

tf::ValidationResult ValidateCronString(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  // Null, unknown, non-text and empty values pass, so this does not enforce presence.
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string()) return r;
  const std::string& text = value.asString();
  if (text.empty()) return r;
  if (auto s = parseCron(text); !s)
    r.errors.push_back(fmt::format("{:?} not a valid Cron: {}", key, s.error().message()));
  return r;
}

namespace {
// Parses a JSON object (null counts as the empty object).
kx::Status parseJSONObject(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return kx::fail(e.what());
  }
  // Valid JSON of another kind is refused: "[1]" gives "cannot use a JSON array as an object".
  if (j.is_object() || j.is_null()) return {};
  return kx::fail(fmt::format("cannot use a JSON {} as an object", j.type_name()));
}
}  // namespace

tf::ValidationResult validateJSONObject(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  // Unlike in ValidateCronString, a missing or empty value is itself an error.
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
  // The comparison is literal: a change from empty to "{}" is suppressed, but one to "{ }" is not.
  auto emptyObject = [](const std::string& v) { return v.empty() || v == "{}"; };
  return emptyObject(oldValue) && emptyObject(newValue);
}

std::string normalizeJSONString(std::string_view text) {
  if (text.empty()) return {};
  try {
    // Texts that differ only in spacing or key order become equal: {"b": 1, "a": 2} turns into
    // {"a":2,"b":1}.
    return nlohmann::json::parse(text).dump();
  } catch (const nlohmann::json::exception&) {
    return std::string(text);
  }
}

}  // namespace kestrane
