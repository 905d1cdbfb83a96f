/*
 * Computes digests with OpenSSL and zlib and leaves Base64 to the common helpers; no function here
 * keeps state between calls.
 */
#include "kestrane/digests.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <limits>

#include "common/base64.h"

namespace kestrane {

std::string userDataHashSum(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr);
  std::string out;
  out.reserve(length * 2);
  // Two digits per byte keep leading zeros: 0x0a gives "0a".
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string hashString(const tf::Value& value) {
  // Tested before asString; such values yield an empty text.
  if (value.isNull() || !value.isKnown() || value.type() != tf::Type::string()) return {};
  return userDataHashSum(value.asString());
}

int hashcodeString(std::string_view text) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  const auto v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  // The CRC is read as signed and its sign dropped: 0xFFFFFFFF is -1 and gives 1. The minimum has
  // no positive counterpart in 32 bits, so it becomes 0.
  if (v >= 0) return v;
  if (v == std::numeric_limits<int32_t>::min()) return 0;
  return -v;
}

bool isBase64Encoded(std::string_view text) { return kx::isBase64(text); }

std::string base64EncodeUnlessEncoded(std::string_view text) {
  return isBase64Encoded(text) ? std::string(text) : kx::base64Encode(text);
}

}  // namespace kestrane
