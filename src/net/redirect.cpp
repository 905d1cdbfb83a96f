/*
 * Decides what follows a redirect answer by comparing the origins of the sent URL and the target.
 * The checks run in order: not a redirect, a downgrade to http, another origin, then a write that
 * would lose its method. A redirect that passes gives a copy of the request with only its URL
 * changed.
 */
#include "net/redirect.h"

#include <absl/strings/ascii.h>
#include <fmt/format.h>

#include "net/url.h"

namespace net {

namespace {

// "https://api.example.com:443": the host in lower case and the port always written.
std::optional<std::string> origin(const std::string& url) {
  auto u = URL::parse(url);
  if (!u || !u->hasAuthority || (u->scheme != "http" && u->scheme != "https")) return std::nullopt;
  std::string host = absl::AsciiStrToLower(u->host);
  const auto bracket = host.rfind(']');
  const auto colon = host.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:8080" has one.
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (!hasPort || colon + 1 == host.size()) {
    // An empty port, as in "example.com:", loses its colon and gets the scheme's default, so it
    // equals "example.com".
    if (hasPort) host.pop_back();
    host += u->scheme == "https" ? ":443" : ":80";
  }
  return u->scheme + "://" + host;
}

bool isWrite(const std::string& method) { return method != "GET" && method != "HEAD"; }

}  // namespace

kx::Result<std::optional<HttpRequest>> redirectedRequest(const HttpRequest& sent, int status,
                                                         const std::string& target) {
  const bool keepsMethod = status == 307 || status == 308;
  if (target.empty() || !(keepsMethod || status == 301 || status == 302 || status == 303))
    return std::nullopt;
  const auto from = origin(sent.url);
  const auto to = origin(target);
  // The next check would refuse this too, as the schemes differ; testing it first gives the more
  // exact message.
  if (from && to && from->starts_with("https:") && to->starts_with("http:"))
    return kx::fail(
        fmt::format("redirect to \"{}\" refused: a redirect from https to http is never followed", target));
  // A relative target has no origin and is refused, so the caller must resolve Location first.
  if (!from || !to || *from != *to)
    return kx::fail(fmt::format(
        "redirect to \"{}\" refused: only a redirect to the same scheme, host and port is followed", target));
  // After 301, 302 or 303 a POST is refused, while GET and HEAD go on with their own method.
  if (!keepsMethod && isWrite(sent.method))
    return kx::fail(fmt::format("redirect {} to \"{}\" refused: it would repeat the {} as a GET", status,
                                target, sent.method));
  HttpRequest next = sent;
  next.url = target;
  return next;
}

}  // namespace net
