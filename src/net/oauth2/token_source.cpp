/*
 * Keeps a token current and puts it on outgoing requests. The authorizing client asks its token
 * source before each send; the source returns the held token or calls its grant's fetch function,
 * which posts through a shared requester. The client-credentials source starts empty and asks on
 * first use, while the password source starts with a token already obtained. Callers of one source
 * share its token under one mutex.
 */
#include "net/oauth2/token_source.h"

#include <functional>
#include <mutex>

namespace net::oauth2 {

namespace {

// Hands out the held token while it is valid, otherwise obtains a new one. The lock is
// held across the token request, so concurrent callers share one request.
class ReuseTokenSource final : public TokenSource {
 public:
  using Fetch = std::function<kx::Result<Token>(const std::optional<Token>& current)>;

  ReuseTokenSource(std::optional<Token> initial, const kx::Clock& clock, Fetch fetch)
      : current_(std::move(initial)), clock_(clock), fetch_(std::move(fetch)) {}

  kx::Result<Token> token() const override {
    std::lock_guard lock(mutex_);
    // With the ten second margin, a token expiring at 12:00:00 is handed out until just before
    // 11:59:50; from then on a new one is fetched.
    if (current_ && current_->valid(clock_.now())) return *current_;
    return fetchLocked();
  }

  kx::Result<Token> renew(const std::string& rejected) const override {
    std::lock_guard lock(mutex_);
    // If two callers are refused with token A, the first fetches B; the second, having waited for
    // the lock, finds that B differs from A and takes it without another request.
    if (current_ && current_->accessToken != rejected && current_->valid(clock_.now())) return *current_;
    return fetchLocked();
  }

 private:
  // The caller must hold mutex_. A failed fetch leaves current_ as it was, so its refresh token
  // remains for the next try. The fetch function must not call back into this source, because the
  // mutex is not recursive.
  kx::Result<Token> fetchLocked() const {
    auto fresh = fetch_(current_);
    if (!fresh) return fresh;
    current_ = *fresh;
    return fresh;
  }

  mutable std::mutex mutex_;
  mutable std::optional<Token> current_;
  // Not owned: the clock must outlive the source.
  const kx::Clock& clock_;
  Fetch fetch_;
};

class AuthorizingClient final : public HttpClient {
 public:
  AuthorizingClient(std::shared_ptr<const HttpClient> base, std::shared_ptr<const TokenSource> tokens)
      : base_(std::move(base)), tokens_(std::move(tokens)) {}

  // A 401 to a token that looked valid (revoked, or expired early) is answered once more
  // with a renewed token; a second 401 is the caller's to report.
  kx::Result<HttpResponse> send(const kx::Context& ctx, const HttpRequest& req) const override {
    auto token = tokens_->token();
    if (!token) return kx::fail(token.error());
    // The copy leaves the caller's request unchanged, and set() replaces any Authorization field
    // it already carried.
    HttpRequest authorised = req;
    authorised.headers.set("Authorization", token->type() + " " + token->accessToken);
    auto resp = base_->send(ctx, authorised);
    if (!resp || resp->status != 401) return resp;
    auto renewed = tokens_->renew(token->accessToken);
    if (!renewed) return kx::fail(kx::Error::wrap("renewing the token the cloud refused", renewed.error()));
    authorised.headers.set("Authorization", renewed->type() + " " + renewed->accessToken);
    // The resend happens whatever the method, with the same body and headers apart from the new
    // token.
    return base_->send(ctx, authorised);
  }

 private:
  std::shared_ptr<const HttpClient> base_;
  std::shared_ptr<const TokenSource> tokens_;
};

}  // namespace

std::shared_ptr<const TokenSource> clientCredentialsTokenSource(HttpContext http, ClientConfig config) {
  // Taken before http is moved from; the reference is to the clock itself, not to a part of http,
  // so it stays valid.
  const kx::Clock& clock = http.tokenClock();
  auto requester = std::make_shared<TokenRequester>(std::move(http), std::move(config));
  // The lambda's shared pointer keeps the requester alive as long as the source. A requester holds
  // a mutex and cannot be copied, while std::function needs a copyable callable.
  return std::make_shared<ReuseTokenSource>(std::nullopt, clock, [requester](const std::optional<Token>&) {
    FormValues form;
    form.set("grant_type", "client_credentials");
    return requester->request(std::move(form));
  });
}

kx::Result<std::shared_ptr<const TokenSource>> passwordTokenSource(HttpContext http, ClientConfig config,
                                                                   const std::string& username,
                                                                   const std::string& password) {
  const kx::Clock& clock = http.tokenClock();
  auto requester = std::make_shared<TokenRequester>(std::move(http), std::move(config));
  FormValues form;
  form.set("grant_type", "password");
  form.set("username", username);
  form.set("password", password);
  // The password goes into this one request and is not kept for renewals, which rest on the
  // refresh token alone.
  auto first = requester->request(std::move(form));
  if (!first) return kx::fail(first.error());
  std::shared_ptr<const TokenSource> source =
      std::make_shared<ReuseTokenSource>(*first, clock, [requester](const std::optional<Token>& current) {
        // Without a refresh token, the first expiry or refusal ends the source's use: this fails
        // without contacting the endpoint.
        if (!current || current->refreshToken.empty()) {
          return kx::Result<Token>(kx::fail("oauth2: token expired and refresh token is not set"));
        }
        FormValues renewal;
        renewal.set("grant_type", "refresh_token");
        renewal.set("refresh_token", current->refreshToken);
        return requester->request(std::move(renewal));
      });
  return source;
}

std::shared_ptr<const HttpClient> authorizingClient(std::shared_ptr<const HttpClient> base,
                                                    std::shared_ptr<const TokenSource> tokens) {
  return std::make_shared<AuthorizingClient>(std::move(base), std::move(tokens));
}

}  // namespace net::oauth2
