#include "kestrane/digests.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <limits>

namespace kestrane {

std::string userDataHashSum(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr);
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string hashString(const tf::Value& value) {
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string()) return {};
  return userDataHashSum(value.asString());
}

int HashcodeString(std::string_view text) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  const auto v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v >= 0) return v;
  if (v == std::numeric_limits<int32_t>::min()) return 0;
  return -v;
}

namespace {
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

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
      if (fromEnd > 2) return false;
      if (fromEnd == 2 && s.back() != '=') return false;
      continue;
    }
    if (kBase64Alphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string base64Encode(std::string_view text) {
  if (isBase64Encoded(text)) return std::string(text);
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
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

}  // namespace kestrane
