// Logs every request and response in full at DEBUG while tracing is on, with
// credentials masked: authorisation headers, token-endpoint form fields and answers,
// and the JSON members its caller names secret (the API records' secret fields).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

namespace net {

// The fields masked in bodies: the token endpoint's own (tokens, client secret, password),
// which this layer knows, and those its caller adds, by JSON key, matched without regard to case.
class TraceMask {
 public:
  explicit TraceMask(std::vector<std::string> secretFields = {});
  bool isSecretField(std::string_view key) const;

 private:
  std::vector<std::string> fields_;
};

std::shared_ptr<const HttpClient> TracingHttpClient(std::shared_ptr<const HttpClient> inner, std::string name,
                                                    TraceMask mask = TraceMask());

// What the tracing wrapper prints, exposed for its tests.
std::string traceRequest(const HttpRequest& req, const TraceMask& mask);
std::string traceResponse(const HttpResponse& resp, const TraceMask& mask);

// Bodies: each JSON line indented, secrets in JSON, form fields and header values masked.
std::string maskBody(std::string_view body, std::string_view contentType, const TraceMask& mask);
std::string maskHeader(std::string_view name, std::string_view value);

}  // namespace net
