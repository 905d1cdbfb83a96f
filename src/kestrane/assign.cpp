/*
 * Copies changed attributes into optional request fields and turns the API's float times into time
 * points. A field left unset means no change, which is distinct from one set to an empty value.
 */
#include "kestrane/assign.h"

#include <cmath>

namespace kestrane {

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
  // Only the low eight bits are kept: 300 becomes 44.
  field = static_cast<uint8_t>(d.getInt(key) & 0xff);
}

void assignBool(const tf::ResourceData& d, std::optional<bool>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  field = d.getBool(key);
}

void assignMap(const tf::ResourceData& d, std::optional<nlohmann::json>& field, std::string_view key) {
  if (!d.hasChange(key)) return;
  // Starts as an object rather than null, so a map that lost all its keys is sent as {}.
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

std::chrono::sys_time<std::chrono::nanoseconds> timeFromFloat(double seconds) {
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  auto secs = static_cast<int64_t>(whole);
  auto nanos = static_cast<int64_t>(fraction * 1e9);  // truncated toward zero
  // modf gives both parts the sign of the input, so a time before the epoch borrows a second:
  // -1.25 splits into -1 and -250000000, then becomes -2 and 750000000, the same instant.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(secs) +
                                                         std::chrono::nanoseconds(nanos));
}

}  // namespace kestrane
