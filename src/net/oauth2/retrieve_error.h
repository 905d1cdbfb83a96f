// The token endpoint's refusal (RFC 6749 section 5.2): its error fields and the response.
#pragma once

#include <string>

#include "common/error.h"
#include "net/http.h"

namespace net::oauth2 {

class RetrieveError : public kx::ErrorDetail {
 public:
  HttpResponse Response;
  std::string ErrorCode;
  std::string ErrorDescription;
  std::string ErrorURI;

  // `oauth2: "code" "description" "uri"`, or the status and body when there is no code.
  std::string text() const override;
  std::string typeName() const override { return "*oauth2.RetrieveError"; }
};

}  // namespace net::oauth2
