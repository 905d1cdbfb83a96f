// An in-process HTTP client answering from a test's handler, counting the requests.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "net/http.h"

namespace testing_support {

class FakeHttp final : public net::HttpClient {
 public:
  using Handler = std::function<kx::Result<net::HttpResponse>(const net::HttpRequest&)>;
  explicit FakeHttp(Handler h) : handler_(std::move(h)) {}

  kx::Result<net::HttpResponse> send(const kx::Context&, const net::HttpRequest& req) const override {
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    auto resp = handler_(req);
    if (resp && resp->url.empty()) resp->url = req.url;
    return resp;
  }

  std::vector<net::HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  Handler handler_;
  mutable std::mutex mu_;
  mutable std::vector<net::HttpRequest> requests_;
};

inline net::HttpRequest request(std::string method, std::string url, std::string body = {}) {
  net::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

inline net::HttpResponse answer(int status, std::string body, std::string type = "application/json") {
  net::HttpResponse r;
  r.status = status;
  r.statusText = net::standardStatusText(status);
  r.headers.set("Content-Type", std::move(type));
  r.body = std::move(body);
  return r;
}

}  // namespace testing_support
