#include "net/oauth2/retrieve_error.h"

#include <fmt/format.h>

namespace net::oauth2 {

namespace {
// Go-style %q for the texts of an error answer.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string RetrieveError::text() const {
  if (!ErrorCode.empty()) {
    std::string s = "oauth2: " + quote(ErrorCode);
    if (!ErrorDescription.empty()) s += " " + quote(ErrorDescription);
    if (!ErrorURI.empty()) s += " " + quote(ErrorURI);
    return s;
  }
  return fmt::format("oauth2: cannot fetch token: {}\nResponse: {}", Response.statusText, Response.body);
}

}  // namespace net::oauth2
