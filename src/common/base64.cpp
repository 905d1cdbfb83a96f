/*
 * Encodes bytes as Base64, with or without padding, and decodes padded text strictly. Both
 * encoders share one routine; decoding strips line breaks, then works in groups of four
 * characters.
 */
#include "common/base64.h"

#include <cstdint>

namespace kx {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet, so the two must agree. '=' gives -1 as well, since the decoder handles
// padding itself.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string encode(std::string_view bytes, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // neighbouring bits.
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    // "Man" is 0x4D616E, split into 19, 22, 5 and 46, which gives "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One left-over byte makes two characters and two make three: "M" becomes "TQ", or "TQ==" with
    // padding.
    std::uint32_t n = byte(i) << 16;
    if (rest == 2) n |= byte(i + 1) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode(bytes, true); }

std::string base64EncodeRaw(std::string_view bytes) { return encode(bytes, false); }

std::optional<std::string> base64Decode(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') chars += c;
  // Counted after line breaks are gone, so wrapped text passes. Unpadded text from base64EncodeRaw
  // fails here unless its length is a multiple of 4.
  if (chars.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (std::size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    int pad = 0;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = chars[i + j];
      // Padding is accepted only in the last two places of the last group.
      if (c == '=' && last && j >= 2) {
        ++pad;
        // Shifting for '=' too keeps the real bits in their usual place for the byte extraction
        // below.
        n <<= 6;
        continue;
      }
      const int v = sextet(c);
      // Also refuses a character after padding, as in "TQ=A".
      if (v < 0 || pad > 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

// Does a full decode and drops the result; empty text counts as valid.
bool isBase64(std::string_view text) { return base64Decode(text).has_value(); }

}  // namespace kx
