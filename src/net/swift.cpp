/*
 * Sends container requests to a Swift object store and turns the answers into response headers or
 * typed errors. The four public calls differ in HTTP method and meet in containerRequest, which
 * checks the name before request builds the URL, sends it and judges the status. The token is the
 * one member that changes after construction: requests copy it under mu_, and one that meets a 401
 * stores a renewed token for those that follow.
 */
#include "net/swift.h"

#include <fmt/format.h>

#include <cstdint>

#include "net/url.h"

namespace net {

namespace {
constexpr std::size_t kMaxContainerName = 256;
}  // namespace

std::string SwiftNotFoundError::text() const {
  return fmt::format("Resource not found: {} {}", method_, url_);
}

std::string SwiftUnexpectedResponseError::text() const {
  if (body_.empty())
    return fmt::format("Expected HTTP response code 2xx when accessing [{} {}], got {}", method_, url_,
                       status_);
  return fmt::format("Expected HTTP response code 2xx when accessing [{} {}], got {} instead: {}", method_,
                     url_, status_, body_);
}

SwiftClient::SwiftClient(std::shared_ptr<const HttpClient> http, std::string endpoint, std::string token,
                         Reauthenticate reauthenticate)
    : http_(std::move(http)),
      endpoint_(std::move(endpoint)),
      reauthenticate_(std::move(reauthenticate)),
      token_(std::move(token)) {
  // request appends the escaped name directly, so without the slash "v1/a" and "c" would join as
  // "v1/ac". An empty endpoint stays empty.
  if (!endpoint_.empty() && endpoint_.back() != '/') endpoint_ += '/';
}

std::string SwiftClient::token() const {
  std::lock_guard lock(mu_);
  return token_;
}

kx::Result<HttpResponse> SwiftClient::request(const kx::Context& ctx, std::string_view method,
                                              std::string_view name, const Headers& headers) const {
  HttpRequest req;
  req.method = std::string(method);
  req.url = endpoint_ + pathEscape(name);
  req.headers = headers;
  req.headers.set("Accept", "application/json");
  // Swift wants an explicit empty body on PUT and POST.
  if (method == "PUT" || method == "POST") req.headers.set("Content-Length", "0");
  // A container request sets or removes state: sent twice, it does no more than once.
  req.repeatable = true;

  bool renewed = false;
  while (true) {
    // The copy lasts for the whole round, so the callback learns which token was refused even if
    // another thread has replaced token_ since.
    const std::string sent = token();
    req.headers.set("X-Auth-Token", sent);
    auto resp = http_->send(ctx, req);
    if (!resp) return resp;
    // renewed limits the loop to two sends: a second 401 falls through to
    // SwiftUnexpectedResponseError. An empty reauthenticate_ is tested for because calling it
    // would throw.
    if (resp->status == 401 && !renewed && reauthenticate_) {
      renewed = true;
      auto fresh = reauthenticate_(ctx, sent);
      if (!fresh)
        return std::unexpected(kx::Error::wrap("re-authenticating to the object store", fresh.error()));
      // Taken only after the callback returns, so a slow renewal does not block other requests,
      // and released by the continue before token() locks mu_ again.
      std::lock_guard lock(mu_);
      token_ = *fresh;
      continue;
    }
    // The repeated flag lets a caller that deletes tell a 404 after an earlier send, which may
    // have done the work, from a 404 to the first.
    if (resp->status == 404)
      return std::unexpected(kx::Error::of(SwiftNotFoundError(req.method, req.url, resp->repeated)));
    if (resp->status < 200 || resp->status > 299)
      return std::unexpected(
          kx::Error::of(SwiftUnexpectedResponseError(req.method, req.url, resp->status, resp->body)));
    return resp;
  }
}

[[nodiscard]] kx::Status validContainerName(std::string_view name) {
  if (name.empty()) return kx::fail("a container name must not be empty");
  // Servers decode %2E: no escaping keeps these from naming the account itself.
  if (name == "." || name == "..") return kx::fail(fmt::format("a container name must not be {:?}", name));
  if (name.find('/') != std::string_view::npos)
    return kx::fail(fmt::format("container name {:?} holds a \"/\"", name));
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++characters) {
    auto c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the sequence length, 0 for one that cannot start a character. For C3 A9,
    // C3 >> 5 is 6, so len is 2; the mask 1F leaves 3, and adding the low six bits of A9 gives E9,
    // one character from two bytes.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = c != 0 && len != 0 && i + len <= name.size();
    std::uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
    for (std::size_t k = 1; valid && k < len; ++k) {
      auto cc = static_cast<unsigned char>(name[i + k]);
      valid = (cc >> 6) == 0x2;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Smallest code point for each length, to refuse overlong forms: C0 AF decodes to 2F, a "/"
    // that the search above does not see, and 2F is below 80.
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || cp < minimum[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return kx::fail("a container name must be valid UTF-8 without NUL");
    i += len;
  }
  if (characters > kMaxContainerName)
    return kx::fail(
        fmt::format("a container name has at most {} characters, not {}", kMaxContainerName, characters));
  return {};
}

kx::Result<Headers> SwiftClient::createContainer(const kx::Context& ctx, std::string_view name,
                                                 const Headers& headers) const {
  return containerRequest(ctx, "PUT", name, headers);
}

kx::Result<Headers> SwiftClient::getContainer(const kx::Context& ctx, std::string_view name) const {
  return containerRequest(ctx, "HEAD", name, {});
}

kx::Result<Headers> SwiftClient::updateContainer(const kx::Context& ctx, std::string_view name,
                                                 const Headers& headers) const {
  return containerRequest(ctx, "POST", name, headers);
}

kx::Result<Headers> SwiftClient::deleteContainer(const kx::Context& ctx, std::string_view name) const {
  return containerRequest(ctx, "DELETE", name, {});
}

kx::Result<Headers> SwiftClient::containerRequest(const kx::Context& ctx, std::string_view method,
                                                  std::string_view name, const Headers& headers) const {
  if (auto valid = validContainerName(name); !valid) return kx::fail(valid.error());
  auto r = request(ctx, method, name, headers);
  if (!r) return kx::fail(r.error());
  return std::move(r->headers);
}

}  // namespace net
