// Standard Base64 (RFC 4648, section 4), the one home for every layer of the provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// With '=' padding: base64Encode("ab") == "YWI=".
[[nodiscard]] std::string base64Encode(std::string_view bytes);

// Without padding, as the plug-in handshake writes certificates: base64EncodeRaw("ab") == "YWI".
[[nodiscard]] std::string base64EncodeRaw(std::string_view bytes);

// Padded standard Base64 with CR and LF skipped (as MIME-wrapped text arrives); nothing for any other
// text: base64Decode("YWI=") == "ab", base64Decode("YWI") == nullopt.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

// True exactly when base64Decode would succeed; the empty text is valid.
[[nodiscard]] bool isBase64(std::string_view text);

}  // namespace kx
