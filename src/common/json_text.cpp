/*
 * Turns JSON values into text, with jsonMemberTexts relying on jsonText for members that are not
 * strings.
 */
#include "common/json_text.h"

#include <nlohmann/json.hpp>

namespace kx {

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::map<std::string, std::string> jsonMemberTexts(const nlohmann::json& object) {
  std::map<std::string, std::string> out;
  if (!object.is_object()) return out;
  // Strings lose their quotes, so "1" and 1 both give 1.
  for (const auto& [k, v] : object.items()) out[k] = v.is_string() ? v.get<std::string>() : jsonText(v);
  return out;
}

}  // namespace kx
