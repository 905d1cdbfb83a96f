#include "kestrane/diag.h"

#include <fmt/format.h>

#include "api/api_error.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "net/oauth2/retrieve_error.h"

namespace kestrane {

tf::Diagnostic apiErrorDiagnostic(const api::APIError& err) {
  tf::Diagnostic d;
  d.severity = tf::Diagnostic::Severity::Error;
  // A success status says nothing of what went wrong: name the request and why its answer failed.
  if (err.isDecodeFailure()) {
    d.summary =
        fmt::format("{}: the answer could not be decoded: {}", err.requestLine(), err.ParseError->message());
    d.detail =
        fmt::format("The API answered {} at {}, but not with the JSON expected.", err.Status, err.RequestURL);
    return d;
  }
  // An authentication failure names itself in the OAuth2 fields; a 401 comes back only once a
  // renewed token was refused too.
  if (err.ErrorName.empty() && !err.AuthError.empty()) {
    d.summary = err.AuthError;
    d.detail = err.AuthErrorDescription;
    if (err.StatusCode == 401)
      d.detail += (d.detail.empty() ? "" : "\n") +
                  std::string(
                      "The cloud refused a freshly issued token too: check that the provider's "
                      "credentials are still valid and not revoked.");
    return d;
  }
  // An answer without an error name still needs a summary: its HTTP status says most.
  d.summary = !err.ErrorName.empty() ? err.ErrorName : !err.Status.empty() ? err.Status : "API error";
  d.detail = fmt::format("{}", fmt::join(err.Errors, ", "));
  return d;
}

tf::Diagnostic oauth2ErrorDiagnostic(const net::oauth2::RetrieveError& err) {
  tf::Diagnostic d;
  d.severity = tf::Diagnostic::Severity::Error;
  std::vector<std::string> parts;
  if (!err.ErrorDescription.empty()) parts.push_back(err.ErrorDescription);
  if (!err.ErrorURI.empty()) parts.push_back(err.ErrorURI);
  d.detail = fmt::format("{}", fmt::join(parts, ", "));
  if (!err.ErrorCode.empty()) {
    d.summary = err.ErrorCode;
  } else {
    // No OAuth2 error code: name the status and keep the answer's own text as detail.
    d.summary = err.Response.statusText.empty() ? "oauth2 error" : "oauth2 error: " + err.Response.statusText;
    if (d.detail.empty()) d.detail = err.text();
  }
  return d;
}

tf::Diagnostic kestraneFromErr(const kx::Error& err) {
  // Its own summary and detail say more than the lost answer it wraps.
  if (const auto* open = err.find<AmbiguousWriteError>()) {
    tf::Diagnostic d;
    d.severity = tf::Diagnostic::Severity::Error;
    d.summary = open->summary;
    d.detail = open->detail;
    return d;
  }
  if (const auto* apiErr = err.find<api::APIError>()) {
    kx::logf("[DEBUG] Returning API Diagnostic");
    return apiErrorDiagnostic(*apiErr);
  }
  if (const auto* tokenErr = err.find<net::oauth2::RetrieveError>()) {
    kx::logf("[DEBUG] Returning Oauth2 Diagnostic");
    return oauth2ErrorDiagnostic(*tokenErr);
  }
  kx::logf("[DEBUG] Returning Normal Error with type {}", err.typeName());
  tf::Diagnostic d;
  d.severity = tf::Diagnostic::Severity::Error;
  d.summary = err.message();
  return d;
}

tf::Diagnostics kestraneFromErrList(const kx::Error& err) { return tf::Diagnostics{kestraneFromErr(err)}; }

bool isAPINotFound(const kx::Error& err) {
  const auto* apiErr = err.find<api::APIError>();
  return apiErr != nullptr && apiErr->StatusCode == 404;
}

}  // namespace kestrane
