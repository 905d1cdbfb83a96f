// Appends compact JSON to a string. Strings are written with <, > and & (and
// U+2028, U+2029) escaped, so bodies are safe to embed in HTML, and invalid
// UTF-8 is replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace api::json {

void writeString(std::string& out, std::string_view s);
void writeUnsigned(std::string& out, std::uint64_t v);
void writeSigned(std::string& out, std::int64_t v);
void writeBool(std::string& out, bool v);
// A document held as nlohmann::json, with the same string escaping.
void writeDocument(std::string& out, const nlohmann::json& doc);

}  // namespace api::json
