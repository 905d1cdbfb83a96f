/*
 * Spells "bearer" in any letter case as "Bearer"; other types pass unchanged.
 */
#include "net/oauth2/token.h"

#include "net/http.h"

namespace net::oauth2 {

std::string Token::type() const {
  if (tokenType.empty() || equalsIgnoreCase(tokenType, "bearer")) return "Bearer";
  return tokenType;
}

}  // namespace net::oauth2
