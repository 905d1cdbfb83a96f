/*
 * Wraps another client and adds a User-Agent field to requests that lack one, handing the inner
 * client's result back unchanged.
 */
#include "net/user_agent.h"

#include <utility>

namespace net {
namespace {

class UserAgentClient final : public HttpClient {
 public:
  UserAgentClient(std::shared_ptr<const HttpClient> inner, std::string userAgent)
      : inner_(std::move(inner)), userAgent_(std::move(userAgent)) {}

  kx::Result<HttpResponse> send(const kx::Context& ctx, const HttpRequest& req) const override {
    // The request is copied only when a field must be added; a field set by the caller wins.
    if (userAgent_.empty() || req.headers.has("User-Agent")) return inner_->send(ctx, req);
    // The caller's request is const, so the name goes on a copy.
    HttpRequest named = req;
    named.headers.set("User-Agent", userAgent_);
    return inner_->send(ctx, named);
  }

 private:
  std::shared_ptr<const HttpClient> inner_;
  std::string userAgent_;
};

}  // namespace

std::shared_ptr<const HttpClient> UserAgentHttpClient(std::shared_ptr<const HttpClient> inner,
                                                      std::string userAgent) {
  return std::make_shared<UserAgentClient>(std::move(inner), std::move(userAgent));
}

}  // namespace net
