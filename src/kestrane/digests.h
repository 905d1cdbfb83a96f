// Digests and encodings of attribute texts: what state keeps in place of user data, the
// hash of a set element, and the Base64 form user data is sent in.
#pragma once

#include <string>
#include <string_view>

#include "tf/value.h"

namespace kestrane {

// SHA-1 of the text as 40 lower-case hexadecimal characters.
std::string userDataHashSum(std::string_view text);
// The state function of attributes that keep a digest instead of the text.
std::string hashString(const tf::Value& value);

// Non-negative CRC-32 of the text, the hash of a set element.
int hashcodeString(std::string_view text);

bool isBase64Encoded(std::string_view text);
// Text that is already Base64 is passed through unchanged.
std::string base64EncodeUnlessEncoded(std::string_view text);

}  // namespace kestrane
