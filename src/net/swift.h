// A client of the object store's Swift v1 API for containers, authenticated with a token
// taken from elsewhere (the cloud API's OAuth2 token), renewed once on a 401 answer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "net/http.h"

namespace net {

// The object store answered 404: the container (or account) does not exist.
class SwiftNotFoundError : public kx::ErrorDetail {
 public:
  SwiftNotFoundError(std::string method, std::string url, bool repeated = false)
      : method_(std::move(method)), url_(std::move(url)), repeated_(repeated) {}
  std::string text() const override;
  std::string typeName() const override { return "swift.NotFoundError"; }
  // The answer came to a repeat of the request (see HttpResponse).
  bool repeated() const { return repeated_; }

 private:
  std::string method_;
  std::string url_;
  bool repeated_ = false;
};

// Any other answer outside 200 to 299.
class SwiftUnexpectedResponseError : public kx::ErrorDetail {
 public:
  SwiftUnexpectedResponseError(std::string method, std::string url, int status, std::string body)
      : method_(std::move(method)), url_(std::move(url)), status_(status), body_(std::move(body)) {}
  std::string text() const override;
  std::string typeName() const override { return "swift.UnexpectedResponseError"; }
  int status() const { return status_; }

 private:
  std::string method_;
  std::string url_;
  int status_;
  std::string body_;
};

// The container names a Swift accepts: not empty, at most 256 characters (not bytes),
// no "/", not "." nor "..", valid UTF-8 without NUL. The error says which rule failed.
[[nodiscard]] kx::Status validContainerName(std::string_view name);

class SwiftClient {
 public:
  // Gives a token other than `rejected`, renewed unless another request already did; called
  // when the store answers 401, once per request.
  using Reauthenticate =
      std::function<kx::Result<std::string>(const kx::Context& ctx, const std::string& rejected)>;

  // `endpoint` is the account's storage URL, with its trailing slash.
  SwiftClient(std::shared_ptr<const HttpClient> http, std::string endpoint, std::string token,
              Reauthenticate reauthenticate);

  const std::string& endpoint() const { return endpoint_; }

  // Each answers the response headers (X-Trans-Id among them). A name that
  // validContainerName refuses fails before any request.
  [[nodiscard]] kx::Result<Headers> createContainer(const kx::Context& ctx, std::string_view name,
                                                    const Headers& headers) const;
  // The container's headers (metadata, access lists, usage figures).
  [[nodiscard]] kx::Result<Headers> getContainer(const kx::Context& ctx, std::string_view name) const;
  [[nodiscard]] kx::Result<Headers> updateContainer(const kx::Context& ctx, std::string_view name,
                                                    const Headers& headers) const;
  [[nodiscard]] kx::Result<Headers> deleteContainer(const kx::Context& ctx, std::string_view name) const;

 private:
  [[nodiscard]] kx::Result<HttpResponse> request(const kx::Context& ctx, std::string_view method,
                                                 std::string_view name, const Headers& headers) const;
  [[nodiscard]] kx::Result<Headers> containerRequest(const kx::Context& ctx, std::string_view method,
                                                     std::string_view name, const Headers& headers) const;
  std::string token() const;

  std::shared_ptr<const HttpClient> http_;
  std::string endpoint_;
  Reauthenticate reauthenticate_;
  mutable std::mutex mu_;  // guards token_ when a renewal replaces it
  mutable std::string token_;
};

}  // namespace net
