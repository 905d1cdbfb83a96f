/*
 * Turns arbitrary bytes into a double-quoted text, decoding one code point at a time and choosing
 * a named escape, a numeric escape or the bytes unchanged. An ill-formed byte is escaped alone and
 * decoding resumes at the very next byte, so the loop moves on whatever the input.
 */
#include "common/go_quote.h"

#include <fmt/format.h>

#include <cstdint>

namespace kx {
namespace {

// One code point decoded from well-formed UTF-8, or length 0 for an ill-formed byte.
struct Rune {
  char32_t value = 0;
  std::size_t length = 0;
};

Rune decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  // 0x80 to 0xbf are continuation bytes and 0xc0 and 0xc1 could start only overlong forms, so none
  // of them may lead.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2, cp = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3, cp = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + n > s.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return {};
    // Each continuation byte adds six bits: 0xc3 0xa9 starts as 0x03 and becomes (0x03 << 6) |
    // 0x29 = 0xe9.
    cp = (cp << 6) | (b & 0x3f);
  }
  // Refuses overlong forms, surrogates and values past the end of Unicode: 0xe0 0x80 0x80 decodes
  // to 0, below the 0x800 that three bytes must reach.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
  return {cp, n};
}

// The code points Go's unicode.IsPrint rejects that real texts meet; the rest of Unicode prints.
bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c <= 0xa0) return false;  // C1 controls and the no-break space
  if (c == 0xad || c == 0x61c || c == 0x1680 || c == 0x180e) return false;
  if (c >= 0x2000 && c <= 0x200f) return false;  // spaces and direction marks
  if (c >= 0x2028 && c <= 0x202f) return false;
  if (c >= 0x205f && c <= 0x206f) return false;
  if (c == 0x3000 || c == 0xfeff) return false;
  if (c >= 0xe000 && c <= 0xf8ff) return false;  // private use
  if (c >= 0xfff9 && c <= 0xfffb) return false;
  // The mask ignores the plane and the lowest bit, so it matches the last two code points of every
  // plane, such as 0xfffe and 0x1ffff.
  if ((c & 0xfffe) == 0xfffe) return false;  // noncharacters
  if (c >= 0xf0000) return false;            // supplementary private use
  return true;
}

}  // namespace

std::string goQuote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    if (r.length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (r.value) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (printable(r.value)) {
          out.append(text.substr(i, r.length));
        } else if (r.value < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.value));
        } else if (r.value < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r.value));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(r.value));
        }
    }
    i += r.length;
  }
  out += '"';
  return out;
}

}  // namespace kx
