/*
 * Converts between enumeration codes and their texts by position in the table, where code n stands
 * for entry n - 1 and 0 for no value.
 */
#include "api/enums/enumeration.h"

#include "api/json/errors.h"

namespace api::enums {

kx::Result<std::string> marshalCode(const Info& info, unsigned code) {
  // Code 0 and codes past the table's end have no text, so both fail.
  if (auto t = codeText(info, code); !t.empty()) return std::string(t);
  return kx::fail(std::to_string(code) + " is not a valid " + std::string(info.qualifiedName));
}

kx::Result<std::uint8_t> parseCode(const Info& info, std::string_view s) {
  for (std::size_t i = 0; i < info.texts.size(); ++i) {
    // "round-robin" at index 1 of its table gives code 2.
    if (info.texts[i] == s) return static_cast<std::uint8_t>(i + 1);
  }
  return kx::fail(std::string(s) + " is not a valid " + std::string(info.qualifiedName));
}

kx::Result<std::uint8_t> unmarshalCode(const Info& info, std::string_view s) {
  auto code = parseCode(info, s);
  if (code) return code;
  // Replaces the plain parse error with a typed one carrying the refused text and the
  // enumeration's name.
  json::UnmarshalTypeError err;
  err.value = std::string(s);
  err.type = std::string(info.qualifiedName);
  return kx::fail(kx::Error::of(std::move(err)));
}

}  // namespace api::enums
