/*
 * Backs the HTTP value types with a header list searched without regard to letter case, the tests
 * that decide whether a request may be sent again, and the wording for statuses and failures. One
 * test looks at the request, the other two at the status of its answer, so a caller that repeats
 * requests combines them. Nothing here sends anything: the HTTP context only picks the client that
 * will.
 */
#include "net/http.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include <algorithm>

#include "common/absl_view.h"
#include "net/transport.h"

namespace net {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return absl::EqualsIgnoreCase(kx::toAbslView(a), kx::toAbslView(b));
}

void Headers::set(std::string_view name, std::string value) {
  // Removing first leaves a single field of that name, and the new one goes to the end: setting
  // "accept" on Accept, Host gives Host, accept.
  remove(name);
  entries_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return equalsIgnoreCase(e.first, name); });
}

// An absent field and one with an empty value both give ""; has() tells them apart.
std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : entries_) {
    if (equalsIgnoreCase(k, name)) return v;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return equalsIgnoreCase(e.first, name); });
}

bool mayRepeat(const HttpRequest& req) {
  const std::string_view m = req.method;
  // Methods compare exactly, so "get" does not count as GET; a POST passes only through the
  // repeatable flag.
  return req.repeatable || m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
}

bool provesNotCarriedOut(int status) { return status == 429 || status == 503; }

bool leavesOutcomeOpen(int status) { return status == 502 || status == 504; }

std::string standardStatusText(int code) {
  const char* phrase = "";
  switch (code) {
    case 100:
      phrase = "Continue";
      break;
    case 200:
      phrase = "OK";
      break;
    case 201:
      phrase = "Created";
      break;
    case 202:
      phrase = "Accepted";
      break;
    case 204:
      phrase = "No Content";
      break;
    case 301:
      phrase = "Moved Permanently";
      break;
    case 302:
      phrase = "Found";
      break;
    case 304:
      phrase = "Not Modified";
      break;
    case 307:
      phrase = "Temporary Redirect";
      break;
    case 308:
      phrase = "Permanent Redirect";
      break;
    case 400:
      phrase = "Bad Request";
      break;
    case 401:
      phrase = "Unauthorized";
      break;
    case 403:
      phrase = "Forbidden";
      break;
    case 404:
      phrase = "Not Found";
      break;
    case 405:
      phrase = "Method Not Allowed";
      break;
    case 409:
      phrase = "Conflict";
      break;
    case 410:
      phrase = "Gone";
      break;
    case 413:
      phrase = "Request Entity Too Large";
      break;
    case 415:
      phrase = "Unsupported Media Type";
      break;
    case 422:
      phrase = "Unprocessable Entity";
      break;
    case 429:
      phrase = "Too Many Requests";
      break;
    case 500:
      phrase = "Internal Server Error";
      break;
    case 501:
      phrase = "Not Implemented";
      break;
    case 502:
      phrase = "Bad Gateway";
      break;
    case 503:
      phrase = "Service Unavailable";
      break;
    case 504:
      phrase = "Gateway Timeout";
      break;
    default:
      break;
  }
  std::string text = std::to_string(code);
  // A code not listed above gives the bare number without a trailing space, so 418 yields "418".
  if (*phrase != '\0') text += std::string(" ") + phrase;
  return text;
}

std::string describeRequest(const HttpRequest& req) {
  std::string word = absl::AsciiStrToLower(req.method);
  // "DELETE" becomes "Delete"; the check keeps an empty method from being indexed.
  if (!word.empty()) word[0] = absl::ascii_toupper(static_cast<unsigned char>(word[0]));
  return word + " \"" + req.url + "\"";
}

const HttpClient& HttpContext::httpClient() const { return client ? *client : *defaultTransport(); }

}  // namespace net
