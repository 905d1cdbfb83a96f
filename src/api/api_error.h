// The error of every API answer outside 200 to 299 or that fails to decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "net/http.h"

namespace api {

class APIError : public kx::ErrorDetail {
 public:
  int StatusCode = 0;
  std::string Status;  // "404 Not Found"
  std::string AuthError;
  std::string AuthErrorDescription;
  std::string ErrorName;
  std::vector<std::string> Errors;
  std::optional<kx::Error> ParseError;  // why reading or decoding the body failed
  std::string RequestURL;
  std::string ResponseBody;
  std::string Method;     // of the request, when known
  bool Repeated = false;  // the answer came to a repeat of the request (see net::HttpResponse)

  std::string Error() const;
  // "GET /1.0/servers/srv-12345": the request the answer belongs to, without host or query.
  std::string requestLine() const;
  // A 2xx answer whose body did not decode into the record asked for.
  bool isDecodeFailure() const { return StatusCode >= 200 && StatusCode <= 299 && ParseError.has_value(); }
  // The underlying read or decode failure, or nullptr.
  const kx::Error* Unwrap() const { return ParseError ? &*ParseError : nullptr; }

  std::string text() const override { return Error(); }
  std::string typeName() const override { return "*kestrane.APIError"; }
  // Worth another poll while waiting on an object: too many requests, a server error, or an
  // answer that did not decode. None says anything of the object, and a wait that ended on
  // one would leave a healthy new server marked for replacement.
  bool transient() const override { return StatusCode == 429 || StatusCode >= 500 || isDecodeFailure(); }
};

// A 2xx answer to a create that names no object: the cloud may hold one all the same.
class NoIdentifierError : public kx::ErrorDetail {
 public:
  std::string Method;
  std::string RequestURL;

  std::string text() const override;
  std::string typeName() const override { return "*kestrane.NoIdentifierError"; }
};

// "GET /1.0/servers/srv-12345": a request without host or query.
std::string requestLine(std::string_view method, std::string_view url);

// The error of a non-2xx response, with the body's error fields; none for a 2xx one.
std::optional<APIError> newAPIError(const net::HttpResponse& resp);

// A 2xx response to a `method` request whose body did not decode.
APIError decodeFailure(std::string_view method, const net::HttpResponse& resp, kx::Error why);

}  // namespace api
