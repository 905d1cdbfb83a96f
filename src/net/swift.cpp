#include "net/swift.h"

#include <fmt/format.h>

#include "net/url.h"

namespace net {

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

  bool renewed = false;
  while (true) {
    req.headers.set("X-Auth-Token", token());
    auto resp = http_->send(ctx, req);
    if (!resp) return resp;
    if (resp->status == 401 && !renewed && reauthenticate_) {
      renewed = true;
      auto fresh = reauthenticate_(ctx);
      if (!fresh)
        return std::unexpected(kx::Error::wrap("re-authenticating to the object store", fresh.error()));
      std::lock_guard lock(mu_);
      token_ = *fresh;
      continue;
    }
    if (resp->status == 404) return std::unexpected(kx::Error::of(SwiftNotFoundError(req.method, req.url)));
    if (resp->status < 200 || resp->status > 299)
      return std::unexpected(
          kx::Error::of(SwiftUnexpectedResponseError(req.method, req.url, resp->status, resp->body)));
    return resp;
  }
}

kx::Status SwiftClient::createContainer(const kx::Context& ctx, std::string_view name,
                                        const Headers& headers) const {
  auto r = request(ctx, "PUT", name, headers);
  if (!r) return kx::fail(r.error());
  return {};
}

kx::Result<Headers> SwiftClient::getContainer(const kx::Context& ctx, std::string_view name) const {
  auto r = request(ctx, "HEAD", name, {});
  if (!r) return std::unexpected(r.error());
  return r->headers;
}

kx::Status SwiftClient::updateContainer(const kx::Context& ctx, std::string_view name,
                                        const Headers& headers) const {
  auto r = request(ctx, "POST", name, headers);
  if (!r) return kx::fail(r.error());
  return {};
}

kx::Status SwiftClient::deleteContainer(const kx::Context& ctx, std::string_view name) const {
  auto r = request(ctx, "DELETE", name, {});
  if (!r) return kx::fail(r.error());
  return {};
}

}  // namespace net
