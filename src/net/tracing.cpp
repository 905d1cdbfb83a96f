/*
 * Wraps an HttpClient so that requests and answers are logged with secrets masked while HTTP
 * tracing is on. Tracing::send logs the request, passes it unchanged to the inner client and logs
 * the answer. Both traces print a first line, then headers through maskHeader, then the body
 * through traceBody, which cuts it before maskBody chooses between form and line-by-line JSON
 * masking. Masking works on copies, so what is sent and returned is untouched. TraceMask decides
 * by name which body fields are secret.
 */
#include "net/tracing.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/absl_view.h"
#include "common/json_parse.h"
#include "common/log.h"
#include "net/url.h"

namespace net {

namespace {

constexpr std::string_view kMask = "********";
// Bodies beyond this are shown cut short rather than flooding the log.
constexpr std::size_t kTraceBodyLimit = std::size_t{1} << 20;

// The token endpoint's: RFC 6749 answers and the password grant's form.
constexpr std::array kTokenEndpointFields = {std::string_view("access_token"),
                                             std::string_view("refresh_token"), std::string_view("id_token"),
                                             std::string_view("client_secret"), std::string_view("password")};

void maskJSON(nlohmann::ordered_json& j, const TraceMask& mask) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      // The whole value is replaced, even an object or array. A null stays visible, which shows
      // that the secret was not set.
      if (mask.isSecretField(key) && !value.is_null()) {
        value = kMask;
      } else {
        maskJSON(value, mask);
      }
    }
  } else if (j.is_array()) {
    for (auto& v : j) maskJSON(v, mask);
  }
}

// For text that is not valid JSON (cut short, pretty-printed over lines): masks the
// string after every "secret_key": so a broken body cannot leak one either.
std::string maskLooseJSON(std::string_view line, const TraceMask& mask) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '"') {
      out.push_back(line[i++]);
      continue;
    }
    // An escaped character counts as two, so an escaped quote does not end the string. A backslash
    // at the very end would carry the index past the line, hence the clamp that follows.
    size_t end = i + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    end = std::min(end, line.size());
    std::string_view key = line.substr(i + 1, end - i - 1);
    out.append(line.substr(i, end - i + 1));
    i = end + 1;
    if (!mask.isSecretField(key)) continue;
    size_t j = i;
    while (j < line.size() && absl::ascii_isspace(static_cast<unsigned char>(line[j]))) ++j;
    // Strings are tested wherever they stand, so the colon tells a key from a value: in
    // "grant_type": "password" the second string matches a secret name but no colon follows. A key
    // cut off by the end of the line also leaves here, before i, which may be past the end, is
    // used in substr.
    if (j >= line.size() || line[j] != ':') continue;
    ++j;
    while (j < line.size() && absl::ascii_isspace(static_cast<unsigned char>(line[j]))) ++j;
    out.append(line.substr(i, j - i));
    if (j < line.size() && line[j] == '"') {
      size_t close = j + 1;
      while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
      out += fmt::format("\"{}\"", kMask);
      i = std::min(close + 1, line.size());
    } else {
      // A value without quotes, such as a number, runs to the next comma or closing bracket, which
      // is kept: "password": 42} becomes "password": ********}.
      size_t close = j;
      while (close < line.size() && line[close] != ',' && line[close] != '}' && line[close] != ']') ++close;
      out += kMask;
      i = close;
    }
  }
  return out;
}

std::string maskLine(std::string_view line, const TraceMask& mask) {
  size_t first = line.find_first_not_of(" \t\r");
  if (first != std::string_view::npos && (line[first] == '{' || line[first] == '[')) {
    // Too deep to walk is not valid here: such a line is masked as loose text.
    if (auto j = kx::parseJSON<nlohmann::ordered_json>(line)) {
      maskJSON(*j, mask);
      // Indents by one space. The replace handler matters because dump otherwise throws on invalid
      // UTF-8, and a log line must not make the request fail.
      return j->dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  }
  return maskLooseJSON(line, mask);
}

std::string maskForm(std::string_view body, const TraceMask& mask) {
  std::string out;
  bool first = true;
  for (absl::string_view piece : absl::StrSplit(kx::toAbslView(body), '&')) {
    const std::string_view pair = kx::toStdView(piece);
    if (!std::exchange(first, false)) out.push_back('&');
    auto eq = pair.find('=');
    std::string key;
    // The name is compared unescaped but printed as it came. For grant_type=password&password=abc
    // only the second pair changes, to password=********, because names are matched and values are
    // not.
    if (eq != std::string_view::npos && queryUnescape(pair.substr(0, eq), key) && mask.isSecretField(key)) {
      out.append(pair.substr(0, eq + 1)).append(kMask);
    } else {
      out.append(pair);
    }
  }
  return out;
}

bool isForm(std::string_view contentType) {
  // A prefix test, so that a parameter such as a charset after the type does not matter.
  return contentType.starts_with("application/x-www-form-urlencoded") ||
         contentType.starts_with("text/plain");
}

std::string traceBody(std::string_view body, std::string_view contentType, const TraceMask& mask) {
  // Cutting comes before masking, which bounds the work on a huge body. A JSON line cut this way
  // no longer parses and is masked as loose text. With a limit of 1048576, a body of 1048580 bytes
  // ends with "4 more bytes not shown".
  std::string shown = maskBody(body.substr(0, std::min(body.size(), kTraceBodyLimit)), contentType, mask);
  if (body.size() > kTraceBodyLimit)
    shown += fmt::format("\n[... {} more bytes not shown]", body.size() - kTraceBodyLimit);
  return shown;
}

std::string traceHeaders(const Headers& headers) {
  std::string out;
  for (const auto& [name, value] : headers.entries())
    out += fmt::format("{}: {}\n", name, maskHeader(name, value));
  return out;
}

class Tracing final : public HttpClient {
 public:
  Tracing(std::shared_ptr<const HttpClient> inner, std::string name, TraceMask mask)
      : inner_(std::move(inner)), name_(std::move(name)), mask_(std::move(mask)) {}

  kx::Result<HttpResponse> send(const kx::Context& ctx, const HttpRequest& req) const override {
    // Read once, so a switch during the exchange cannot log an answer without its request. A
    // failed send logs no response here; the error goes back to the caller.
    const bool tracing = kx::httpTracingEnabled();
    if (tracing) {
      kx::logf(
          "[DEBUG] {} API Request Details:\n---[ REQUEST ]---------------------------------------\n{}\n"
          "-----------------------------------------------------",
          name_, traceRequest(req, mask_));
    }
    auto resp = inner_->send(ctx, req);
    if (resp && tracing) {
      kx::logf(
          "[DEBUG] {} API Response Details:\n---[ RESPONSE ]--------------------------------------\n{}\n"
          "-----------------------------------------------------",
          name_, traceResponse(*resp, mask_));
    }
    return resp;
  }

 private:
  std::shared_ptr<const HttpClient> inner_;
  std::string name_;
  TraceMask mask_;
};

}  // namespace

TraceMask::TraceMask(std::vector<std::string> secretFields) : fields_(std::move(secretFields)) {
  // The built-in names are added to the caller's, so passing a list never turns them off.
  fields_.insert(fields_.end(), kTokenEndpointFields.begin(), kTokenEndpointFields.end());
}

bool TraceMask::isSecretField(std::string_view key) const {
  for (const auto& f : fields_) {
    if (equalsIgnoreCase(f, key)) return true;
  }
  return false;
}

std::string maskHeader(std::string_view name, std::string_view value) {
  if (equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "Proxy-Authorization")) {
    // Keeps the scheme and hides the rest: "Bearer abc" becomes "Bearer ********". Without a space
    // nothing marks a scheme, so the whole value is masked.
    auto sp = value.find(' ');
    return sp == std::string_view::npos ? std::string(kMask)
                                        : fmt::format("{} {}", value.substr(0, sp), kMask);
  }
  // Tokens, and the object store's container-sync and temporary-URL keys.
  for (auto secret :
       {"X-Auth-Token", "X-Storage-Token", "X-Subject-Token", "Cookie", "Set-Cookie", "X-Container-Sync-Key",
        "X-Container-Meta-Temp-URL-Key", "X-Container-Meta-Temp-URL-Key-2", "X-Account-Meta-Temp-URL-Key",
        "X-Account-Meta-Temp-URL-Key-2"}) {
    if (equalsIgnoreCase(name, secret)) return std::string(kMask);
  }
  return std::string(value);
}

std::string maskBody(std::string_view body, std::string_view contentType, const TraceMask& mask) {
  if (isForm(contentType) && body.find('{') == std::string_view::npos) return maskForm(body, mask);
  std::string out;
  // Each line is masked separately and its newline kept, so a body of several JSON documents, one
  // to a line, is still parsed. A final newline leaves an empty last piece, which adds nothing.
  while (true) {
    auto nl = body.find('\n');
    out += maskLine(body.substr(0, nl), mask);
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    body = body.substr(nl + 1);
  }
  return out;
}

std::string traceRequest(const HttpRequest& req, const TraceMask& mask) {
  // A URL that does not parse is still traced, with target "/" and an empty host. The HTTP/1.1
  // below is fixed text, not the version in use.
  auto url = URL::parse(req.url);
  std::string target = "/", host;
  if (url) {
    target = url->path.empty() ? "/" : url->path;
    if (url->hasQuery && !url->rawQuery.empty()) target += "?" + url->rawQuery;
    host = url->host;
  }
  std::string out = fmt::format("{} {} HTTP/1.1\nHost: {}\n", req.method, target, host);
  out += traceHeaders(req.headers);
  if (!req.body.empty()) out += fmt::format("Content-Length: {}\n", req.body.size());
  out += "\n" + traceBody(req.body, req.headers.get("Content-Type"), mask);
  return out;
}

std::string traceResponse(const HttpResponse& resp, const TraceMask& mask) {
  // The transport's statusText starts with the code, as in "200 OK", so the number is not printed
  // separately.
  std::string out = fmt::format("HTTP/1.1 {}\n", resp.statusText);
  out += traceHeaders(resp.headers);
  out += "\n" + traceBody(resp.body, resp.headers.get("Content-Type"), mask);
  return out;
}

// Placed directly around the curl transport, this logs one request and the final answer, since
// redirects are followed inside that transport's send.
std::shared_ptr<const HttpClient> TracingHttpClient(std::shared_ptr<const HttpClient> inner, std::string name,
                                                    TraceMask mask) {
  return std::make_shared<Tracing>(std::move(inner), std::move(name), std::move(mask));
}

}  // namespace net
