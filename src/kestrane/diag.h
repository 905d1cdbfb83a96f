// Errors into diagnostics: API errors, token-endpoint errors and everything else.
#pragma once

#include "common/error.h"
#include "tf/diagnostics.h"

namespace api {
class APIError;
}
namespace net::oauth2 {
class RetrieveError;
}

namespace kestrane {

// One error diagnostic for any error.
tf::Diagnostic kestraneFromErr(const kx::Error& err);
tf::Diagnostics kestraneFromErrList(const kx::Error& err);
tf::Diagnostic apiErrorDiagnostic(const api::APIError& err);
tf::Diagnostic oauth2ErrorDiagnostic(const net::oauth2::RetrieveError& err);

// True when the error holds an API answer of 404 (the object is gone).
bool isAPINotFound(const kx::Error& err);

}  // namespace kestrane
