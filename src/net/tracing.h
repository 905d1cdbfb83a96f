// Logs every request and response in full at DEBUG while tracing is on, with
// credentials masked: authorisation headers, token-endpoint form fields and answers,
// and JSON members that hold secrets (a server's user data often holds credentials).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/http.h"

namespace net {

std::shared_ptr<const HttpClient> TracingHttpClient(std::shared_ptr<const HttpClient> inner,
                                                    std::string name);

// What the tracing wrapper prints, exposed for its tests.
std::string traceRequest(const HttpRequest& req);
std::string traceResponse(const HttpResponse& resp);

// Bodies: each JSON line indented, secrets in JSON, form fields and header values masked.
std::string maskBody(std::string_view body, std::string_view contentType);
std::string maskHeader(std::string_view name, std::string_view value);

}  // namespace net
