// JSON text of a value, compiled once: nlohmann's serialiser is large, and a caller that only
// needs the text need not instantiate it.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kx {

// Compact text, with any invalid UTF-8 in strings replaced (U+FFFD) rather than thrown on.
std::string jsonText(const nlohmann::json& value);

// The members of an object: a string as itself, any other value as its JSON text. Empty for
// a value that is not an object.
std::map<std::string, std::string> jsonMemberTexts(const nlohmann::json& object);

}  // namespace kx
