// OAuth2 tokens and the token source interface.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/error.h"

namespace net::oauth2 {

using TimePoint = std::chrono::system_clock::time_point;

// A token is reused until this close to its expiry.
inline constexpr std::chrono::seconds kExpiryMargin{10};

struct Token {
  std::string accessToken;
  std::string tokenType;
  std::string refreshToken;
  std::optional<TimePoint> expiry;  // absent when the endpoint gave no lifetime

  // Non-empty and, when it expires, more than the margin away from it.
  bool valid(TimePoint now) const {
    return !accessToken.empty() && (!expiry || *expiry - kExpiryMargin > now);
  }
  // The type for the Authorization header: "Bearer" unless the endpoint named another.
  std::string type() const;
};

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // The current token, obtaining a new one first when it is no longer valid.
  [[nodiscard]] virtual kx::Result<Token> token() const = 0;
  // A token other than `rejected`, which the cloud refused (401) though it looked valid: a new
  // one, unless another caller has already replaced it.
  [[nodiscard]] virtual kx::Result<Token> renew(const std::string& rejected) const = 0;
};

}  // namespace net::oauth2
