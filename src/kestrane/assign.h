// Copying changed attributes into request records. The helpers act only when the
// attribute has a change, so an unchanged attribute is not sent and a removed one is sent
// as its empty value.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/enumeration.h"
#include "tf/resource_data.h"

namespace kestrane {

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

// An API time given as seconds since the epoch, as a float.
std::chrono::sys_time<std::chrono::nanoseconds> timeFromFloat(double seconds);

}  // namespace kestrane
