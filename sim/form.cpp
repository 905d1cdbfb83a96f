/*
 * Decodes form-encoded text and the credentials of a Basic authorization header. Both parseForm
 * and basicCredentials first split the text at its separators and then pass the parts through
 * formDecode, so an escaped separator stays part of the data. Malformed escapes are kept as text,
 * while malformed credentials give nullopt.
 */
#include "sim/form.h"

#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <openssl/evp.h>

#include <vector>

#include "common/absl_view.h"

namespace sim {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // "%41" becomes 4 * 16 + 1 = 65, the letter A. An escape that is cut short or has a non-hex
      // digit, as in "100%" or "%zz", falls to the last branch and stays as written.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(std::string_view body) {
  std::map<std::string, std::string> out;
  for (absl::string_view piece : absl::StrSplit(kx::toAbslView(body), '&', absl::SkipEmpty())) {
    const std::string_view pair = kx::toStdView(piece);
    std::size_t eq = pair.find('=');
    // Without "=", eq is npos and the whole piece is the key, with an empty value. Only the first
    // "=" splits: "a=b=c" gives "a" and "b=c".
    std::string key = formDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));  // the first occurrence wins
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization) {
  constexpr absl::string_view scheme = "basic ";
  if (authorization.size() <= scheme.size() ||
      !absl::StartsWithIgnoreCase(kx::toAbslView(authorization), scheme))
    return std::nullopt;
  std::string_view encoded = authorization.substr(scheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  if (encoded.empty() || encoded.size() % 4 != 0) return std::nullopt;
  // Four base64 characters decode to three bytes, padding included; "YTo=" yields 3, cut to 2
  // below, for "a:".
  std::vector<unsigned char> decoded(encoded.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as output bytes.
  if (encoded.ends_with("=="))
    n -= 2;
  else if (encoded.ends_with("="))
    n -= 1;
  std::string text(reinterpret_cast<const char*>(decoded.data()), static_cast<std::size_t>(n));
  // The first colon ends the user name, so later ones belong to the password.
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::pair{formDecode(text.substr(0, colon)), formDecode(text.substr(colon + 1))};
}

}  // namespace sim
