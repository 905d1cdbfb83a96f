// The HTTP transport on the host's libcurl: one connection per request (reads may reuse idle
// ones when asked), proxy from the environment, TLS peers always verified, redirects only
// within the request's origin, and cancellation through the request's context.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/http.h"

namespace net {

struct TransportOptions {
  std::chrono::milliseconds connectTimeout{30000};  // includes the TLS handshake
  std::chrono::seconds keepAliveProbe{30};
  // A request that receives nothing for this long fails.
  std::chrono::seconds idleTimeout{60};
  std::chrono::milliseconds expectContinueTimeout{1000};
  bool attemptHTTP2 = true;
  // GET and HEAD requests may reuse idle connections; writes always open their own.
  bool keepAlive = false;
  std::chrono::seconds idleConnectionTimeout{90};
  // Trust anchors in place of the system store: a PEM file or PEM text, and a directory of
  // hashed certificates; SSL_CERT_FILE and SSL_CERT_DIR fill the file and the directory
  // when they are not given.
  std::string caFile;
  std::string caPEM;
  std::string caDirectory;
  // Larger response bodies fail the request instead of exhausting memory.
  std::size_t maxResponseBody = std::size_t{256} << 20;
  // The same for an answer's header block: far beyond what the API or an object store sends
  // (a container carries at most 90 metadata fields), yet a bound on what a hostile one costs.
  std::size_t maxResponseHeaderBytes = std::size_t{1} << 20;
  std::size_t maxResponseHeaders = 1000;
  int maxRedirects = 10;
};

std::shared_ptr<const HttpClient> newTransport(TransportOptions options = {});

// The transport used when a context carries no HTTP client.
const std::shared_ptr<const HttpClient>& defaultTransport();

}  // namespace net
