/*
 * Turns HTTP answers into error values and those into one line of text. A non-2xx answer goes
 * through a lenient decode that picks out the known error fields, while a 2xx answer that failed
 * to decode keeps only the reason. The text is then chosen from whichever of these fields got
 * filled.
 */
#include "api/api_error.h"

#include <fmt/format.h>

#include "api/record_codec.h"
#include "net/url.h"

namespace api {

namespace {

// The only keys an error body is read for.
struct ErrorBody {
  std::string AuthError;
  std::string AuthErrorDescription;
  std::string ErrorName;
  std::vector<std::string> Errors;
};

constexpr auto describe(std::type_identity<ErrorBody>) {
  return record("APIError", field("AuthError", "error", &ErrorBody::AuthError),
                field("AuthErrorDescription", "error_description", &ErrorBody::AuthErrorDescription),
                field("ErrorName", "error_name", &ErrorBody::ErrorName),
                field("Errors", "errors", &ErrorBody::Errors));
}

}  // namespace

// The first filled source wins: OAuth error, named error, parse failure, bare status. A name
// "invalid" with errors "a" and "b" reads "invalid: a: b".
std::string APIError::Error() const {
  if (!AuthError.empty()) return fmt::format("{}, {}", AuthError, AuthErrorDescription);
  if (!ErrorName.empty())
    return Errors.empty() ? ErrorName : fmt::format("{}: {}", ErrorName, fmt::join(Errors, ": "));
  if (ParseError) return fmt::format("ParseError at {}: {}", RequestURL, ParseError->message());
  return fmt::format("HttpError at {}: {}", RequestURL, Status);
}

std::string requestLine(std::string_view method, std::string_view url) {
  auto parsed = net::URL::parse(url);
  // A URL that does not parse or has an empty path is shown as given.
  std::string path = parsed && !parsed->path.empty() ? parsed->path : std::string(url);
  return method.empty() ? path : fmt::format("{} {}", method, path);
}

std::string APIError::requestLine() const { return api::requestLine(Method, RequestURL); }

std::string NoIdentifierError::text() const {
  return fmt::format("{}: the answer holds no identifier", requestLine(Method, RequestURL));
}

// Method stays empty here, so requestLine() yields the path alone until a caller sets it.
std::optional<APIError> newAPIError(const net::HttpResponse& resp) {
  if (resp.status >= 200 && resp.status <= 299) return std::nullopt;
  APIError e;
  e.RequestURL = resp.url;
  e.StatusCode = resp.status;
  e.Status = resp.statusText;
  e.Repeated = resp.repeated;
  // An empty body is no parse failure; the error then falls back to the status text.
  if (!resp.body.empty()) {
    auto body = decodeJSON<ErrorBody>(resp.body, DecodeMode::Lenient);
    if (body) {
      e.AuthError = std::move(body->AuthError);
      e.AuthErrorDescription = std::move(body->AuthErrorDescription);
      e.ErrorName = std::move(body->ErrorName);
      e.Errors = std::move(body->Errors);
    } else {
      // A body that is not the expected JSON still yields an APIError, with its status intact, so
      // transient() can judge it by code.
      e.ParseError = std::move(body.error());
    }
  }
  e.ResponseBody = resp.body;
  return e;
}

APIError decodeFailure(std::string_view method, const net::HttpResponse& resp, kx::Error why) {
  APIError e;
  e.Method = std::string(method);
  e.RequestURL = resp.url;
  e.StatusCode = resp.status;
  e.Status = resp.statusText;
  e.ParseError = std::move(why);
  return e;
}

}  // namespace api
