// The shared behaviour of every enumeration of the API. Each enumeration is a
// one-byte `Enum` (code 0 = no value, valid codes 1..N in table order) in a
// namespace of its own that holds only its table; KX_ENUM_PACKAGE derives the
// text form, parsing and the value text list from that table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace api::enums {

struct Info {
  std::string_view qualifiedName;  // "balancingpolicy.Enum"
  std::span<const std::string_view> texts;
};

// An enumeration type: one whose namespace declares enumInfo(Enum).
template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
  { enumInfo(e) } -> std::same_as<Info>;
};

template <Enumeration E>
constexpr Info info() {
  return enumInfo(E{});
}

// The text of a valid code, else empty.
constexpr std::string_view codeText(const Info& info, std::size_t code) {
  return code >= 1 && code <= info.texts.size() ? info.texts[code - 1] : std::string_view{};
}
template <Enumeration E>
constexpr std::string_view text(E e) {
  return codeText(info<E>(), static_cast<std::size_t>(e));
}

// The work of the typed functions below, on an enumeration's table, compiled once.
[[nodiscard]] kx::Result<std::string> marshalCode(const Info& info, unsigned code);
[[nodiscard]] kx::Result<std::uint8_t> parseCode(const Info& info, std::string_view s);
[[nodiscard]] kx::Result<std::uint8_t> unmarshalCode(const Info& info, std::string_view s);

template <Enumeration E>
[[nodiscard]] kx::Result<std::string> marshalText(E e) {
  return marshalCode(info<E>(), static_cast<unsigned>(e));
}

// Exact, case-sensitive match against the table.
template <Enumeration E>
[[nodiscard]] kx::Result<E> parse(std::string_view s) {
  auto code = parseCode(info<E>(), s);
  if (!code) return kx::fail(std::move(code.error()));
  return static_cast<E>(*code);
}

// Parses into target; a text outside the table leaves target unchanged and is
// reported as a type mismatch, the way a JSON decoder reports a misfit value.
template <Enumeration E>
[[nodiscard]] kx::Status unmarshalText(E& target, std::string_view s) {
  auto code = unmarshalCode(info<E>(), s);
  if (!code) return kx::fail(std::move(code.error()));
  target = static_cast<E>(*code);
  return {};
}

template <Enumeration E>
std::vector<std::string> valueTextList() {
  auto texts = info<E>().texts;
  return {texts.begin(), texts.end()};
}

}  // namespace api::enums

// Inside `namespace api::<pkg>`, after `enum class Enum` and `kTexts`.
#define KX_ENUM_PACKAGE(pkg)                                                                                \
  constexpr ::api::enums::Info enumInfo(Enum) { return {#pkg ".Enum", kTexts}; }                            \
  [[nodiscard]] inline kx::Result<std::string> MarshalText(Enum e) { return ::api::enums::marshalText(e); } \
  inline std::string String(Enum e) { return std::string(::api::enums::text(e)); }                          \
  [[nodiscard]] inline kx::Status UnmarshalText(Enum& e, std::string_view text) {                           \
    return ::api::enums::unmarshalText(e, text);                                                            \
  }                                                                                                         \
  inline const std::vector<std::string> ValueTextList = ::api::enums::valueTextList<Enum>();

// Adds the public parse function of the packages that offer one.
#define KX_ENUM_PUBLIC_PARSE                                               \
  [[nodiscard]] inline kx::Result<Enum> ParseEnum(std::string_view text) { \
    return ::api::enums::parse<Enum>(text);                                \
  }
