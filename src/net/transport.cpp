#include "net/transport.h"

#include <absl/strings/ascii.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/absl_view.h"
#include "common/go_quote.h"
#include "common/limits.h"
#include "net/curl_engine.h"
#include "net/redirect.h"

namespace net {

namespace {

std::string trim(std::string_view s) { return std::string(absl::StripAsciiWhitespace(kx::toAbslView(s))); }

struct Transfer {
  HttpResponse response;
  std::size_t limit = 0;  // stop reading here and keep what was read
  bool limited = false;
  std::size_t maximum = 0;  // fail beyond this
  bool tooLarge = false;
  bool overPool = false;        // the process's answer pool had no room for more
  std::size_t headerBytes = 0;  // of the answer being read
  std::size_t maxHeaderBytes = 0;
  std::size_t maxHeaders = 0;
  bool headersTooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  auto& body = t->response.body;
  if (t->limit != 0 && body.size() + n >= t->limit) {
    body.append(data, t->limit - body.size());
    t->limited = true;
    return 0;
  }
  if (body.size() + n > t->maximum) {
    t->tooLarge = true;
    return 0;
  }
  // Grown a capacity step at a time, each step taken from the answer pool first.
  if (body.size() + n > body.capacity()) {
    const std::size_t capacity = std::max(body.size() + n, 2 * body.capacity());
    if (!t->response.memory->take(capacity - body.capacity())) {
      t->overPool = true;
      return 0;
    }
    body.reserve(capacity);
  }
  body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer or a redirect came before this one.
    t->response.headers = Headers();
    t->headerBytes = 0;
    auto sp = line.find(' ');
    std::string status = sp == std::string_view::npos ? std::string() : trim(line.substr(sp + 1));
    int code = 0;
    for (char c : status.substr(0, 3))
      code = code * 10 + (absl::ascii_isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0);
    t->response.status = code;
    t->response.statusText = status.size() > 4 ? status : standardStatusText(code);
    return n;
  }
  t->headerBytes += n;
  auto colon = line.find(':');
  const bool field = colon != std::string_view::npos;
  if (t->headerBytes > t->maxHeaderBytes ||
      (field && t->response.headers.entries().size() >= t->maxHeaders)) {
    t->headersTooLarge = true;
    return 0;
  }
  if (field) t->response.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return n;
}

// A method outside these four sends a body even when it is empty, so an empty PUT or POST still
// states a length of zero.
bool sendsBody(const HttpRequest& req) {
  if (!req.body.empty()) return true;
  return !(req.method == "GET" || req.method == "HEAD" || req.method == "DELETE" || req.method == "OPTIONS");
}

// The connect limit and the idle limit both end in CURLE_OPERATION_TIMEDOUT. A connect time still
// at 0 tells that no TCP connection was made.
bool connectTimedOut(CURL* h) {
  curl_off_t connected = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
  return connected == 0;
}

// Failures that come before any byte of the request was written to a connection.
bool failedBeforeSending(CURLcode code, bool connectTimeout) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
         code == CURLE_COULDNT_CONNECT || connectTimeout;
}

bool reusesConnections(const TransportOptions& options, const HttpRequest& req) {
  return options.keepAlive && (req.method == "GET" || req.method == "HEAD");
}

// What one exchange gives: the answer, and where a redirect points (resolved), if anywhere.
struct Exchange {
  HttpResponse response;
  std::string location;
};

class CurlTransport final : public HttpClient {
 public:
  explicit CurlTransport(TransportOptions options) : options_(std::move(options)) {}

  kx::Result<HttpResponse> send(const kx::Context& ctx, const HttpRequest& req) const override {
    const std::string prefix = describeRequest(req);
    if (auto e = ctx.err()) return kx::fail(kx::Error::wrap(prefix, *e));
    HttpRequest followed;
    const HttpRequest* sending = &req;
    for (int redirects = 0;; ++redirects) {
      auto answer = exchange(ctx, *sending, prefix);
      if (!answer) return kx::fail(answer.error());
      auto next = redirectedRequest(*sending, answer->response.status, answer->location);
      if (!next) return kx::fail(kx::Error::wrap(prefix, next.error()));
      if (!*next) return std::move(answer->response);
      if (redirects == options_.maxRedirects)
        return kx::fail(fmt::format("{}: stopped after {} redirects", prefix, options_.maxRedirects));
      followed = std::move(**next);
      sending = &followed;
    }
  }

 private:
  kx::Result<Exchange> exchange(const kx::Context& ctx, const HttpRequest& req,
                                const std::string& prefix) const {
    auto easy = curl::takeEasy();
    if (!easy) return kx::fail(easy.error());
    CURL* h = easy->get();

    Transfer t;
    t.response.memory = std::make_shared<kx::AnswerMemory>();
    t.limit = req.bodyLimit.value_or(0);
    t.maximum = options_.maxResponseBody;
    t.maxHeaderBytes = options_.maxResponseHeaderBytes;
    t.maxHeaders = options_.maxResponseHeaders;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_UNKNOWN_OPTION)
      curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    // Redirects are followed here, not by libcurl, which would follow them to any host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // A request opens and closes its own connection, unless it is a read and reuse is on: a
    // write never goes over a kept connection, which could turn out stale after sending.
    const bool reuse = reusesConnections(options_, req);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idleConnectionTimeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    // Silence for the idle limit ends the request instead of holding it to the operation's time-out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idleTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepAliveProbe.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.keepAliveProbe.count()));
    curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS,
                     static_cast<long>(options_.expectContinueTimeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     options_.attemptHTTP2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS)
                                           : static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    setTrust(h);

    if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (sendsBody(req)) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    auto append = [&](const std::string& line) {
      list.reset(curl_slist_append(list.release(), line.c_str()));
    };
    for (const auto& [name, value] : req.headers.entries()) {
      // A line break (or NUL) in a field would end it and start another the caller never meant.
      constexpr std::string_view breaks("\r\n\0", 3);
      if (name.empty() || name.find_first_of(breaks) != std::string::npos ||
          name.find(':') != std::string::npos || value.find_first_of(breaks) != std::string::npos)
        return kx::fail(fmt::format("{}: invalid header field {}", prefix, kx::goQuote(name)));
      append(value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl's own additions that a plain HTTP client does not send.
    if (!reuse && !req.headers.has("Connection")) append("Connection: close");
    if (!req.headers.has("Expect")) append("Expect:");
    if (!req.headers.has("Content-Type")) append("Content-Type:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    const curl::Outcome outcome = curl::perform(ctx, *easy);
    const CURLcode code = outcome.code;
    if (outcome.cancelled)
      return kx::fail(kx::Error::wrap(prefix, ctx.err().value_or(kx::Error("context canceled"))));
    if (t.tooLarge) return kx::fail(fmt::format("{}: response body larger than {} bytes", prefix, t.maximum));
    if (t.overPool)
      return kx::fail(fmt::format("{}: answer too large: {}", prefix, kx::AnswerMemory::poolFullText()));
    if (t.headersTooLarge) {
      return kx::fail(fmt::format("{}: response headers larger than {} bytes or {} fields", prefix,
                                  t.maxHeaderBytes, t.maxHeaders));
    }
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.limited)) {
      NoAnswerError e;
      const bool connectTimeout = code == CURLE_OPERATION_TIMEDOUT && connectTimedOut(h);
      if (code == CURLE_OPERATION_TIMEDOUT && !connectTimeout) {
        e.message = fmt::format("{}: no answer received for {}s", prefix, options_.idleTimeout.count());
      } else {
        std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
        e.message = fmt::format("{}: {}", prefix, detail);
      }
      e.requestSent = !failedBeforeSending(code, connectTimeout);
      return kx::fail(kx::Error::of(std::move(e)));
    }
    Exchange out;
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    t.response.url = effective != nullptr ? effective : req.url;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) out.location = location;
    out.response = std::move(t.response);
    return out;
  }

  // The trust anchors: the file (or PEM text) in place of libcurl's bundle, and a directory
  // only where one other than libcurl's own was asked for (its own holds the certificates of
  // its bundle, as where SSL_CERT_DIR names it) or libcurl has no bundle. libcurl keeps a
  // parsed store between connections only when it comes from a file alone.
  void setTrust(CURL* h) const {
    curl_blob ca{const_cast<char*>(options_.caPEM.data()), options_.caPEM.size(), CURL_BLOB_NOCOPY};
    if (!options_.caPEM.empty())
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    else if (!options_.caFile.empty())
      curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
    switch (caPath()) {
      case CAPath::Own:
        curl_easy_setopt(h, CURLOPT_CAPATH, options_.caDirectory.c_str());
        break;
      case CAPath::Cleared:
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        break;
      case CAPath::LibcurlDefault:
        break;
    }
  }

  // What a request sets the CA directory to.
  enum class CAPath { LibcurlDefault, Own, Cleared };

  // Judged at the first request and kept: libcurl's own paths are known only once it is
  // loaded, which a transport made at configuration must not do.
  CAPath caPath() const {
    std::call_once(caPathJudged_, [this] {
      const curl::CADefaults defaults = curl::caDefaults();
      auto trimmed = [](std::string_view dir) {
        while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
        return dir;
      };
      if (!options_.caDirectory.empty() && trimmed(options_.caDirectory) != trimmed(defaults.directory))
        caPath_ = CAPath::Own;
      else if (!options_.caPEM.empty() || !options_.caFile.empty() || !defaults.bundle.empty())
        caPath_ = CAPath::Cleared;
    });
    return caPath_;
  }

  TransportOptions options_;
  mutable std::once_flag caPathJudged_;
  mutable CAPath caPath_ = CAPath::LibcurlDefault;
};

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

std::shared_ptr<const HttpClient> newTransport(TransportOptions options) {
  // As OpenSSL-based clients in other languages do.
  if (options.caFile.empty() && options.caPEM.empty()) options.caFile = environment("SSL_CERT_FILE");
  if (options.caDirectory.empty()) options.caDirectory = environment("SSL_CERT_DIR");
  return std::make_shared<CurlTransport>(std::move(options));
}

// Built on first use with default options and shared by all callers; initialisation of the static
// is thread-safe.
const std::shared_ptr<const HttpClient>& defaultTransport() {
  static const std::shared_ptr<const HttpClient> transport = newTransport();
  return transport;
}

}  // namespace net
