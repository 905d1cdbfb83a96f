/*
 * Builds the message for a refused token request; description and URI appear only alongside an
 * error code, otherwise the raw response is shown.
 */
#include "net/oauth2/retrieve_error.h"

#include <fmt/format.h>

#include "common/go_quote.h"

namespace net::oauth2 {

std::string RetrieveError::text() const {
  if (!ErrorCode.empty()) {
    std::string s = "oauth2: " + kx::goQuote(ErrorCode);
    if (!ErrorDescription.empty()) s += " " + kx::goQuote(ErrorDescription);
    if (!ErrorURI.empty()) s += " " + kx::goQuote(ErrorURI);
    return s;
  }
  return fmt::format("oauth2: cannot fetch token: {}\nResponse: {}", Response.statusText, Response.body);
}

}  // namespace net::oauth2
