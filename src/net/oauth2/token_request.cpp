/*
 * Turns a grant's form into a token: it adds the scope and the client's credentials, posts the
 * form through the context's HTTP client and reads the answer as form fields or JSON. A requester
 * shares one piece of changing state among its callers, the authentication style that worked,
 * guarded by a mutex. Until a style is known, one token request may cost two posts.
 */
#include "net/oauth2/token_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "common/base64.h"
#include "common/json_parse.h"
#include "net/oauth2/retrieve_error.h"

namespace net::oauth2 {

namespace {

// In seconds, about 68 years. As nanoseconds that is about 2.1e18, which added to a present-day
// clock reading near 1.8e18 still fits in 64 bits.
constexpr long long kMaxLifetime = 2147483647;

bool isFormAnswer(const HttpResponse& resp) {
  std::string type = resp.headers.get("Content-Type");
  // Drops parameters: "text/plain; charset=utf-8" compares as "text/plain". Without a semicolon
  // find gives npos and the whole value stays; a missing header gives "", so the body is read as
  // JSON.
  type = type.substr(0, type.find(';'));
  return equalsIgnoreCase(type, "application/x-www-form-urlencoded") || equalsIgnoreCase(type, "text/plain");
}

std::string jsonText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  // The type check comes first because get<std::string>() throws on another JSON type; a number or
  // null therefore reads as "", like a missing key.
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// expires_in: whole seconds, as a JSON number or a numeric string; 0 means no expiry.
[[nodiscard]] kx::Result<long long> expiresIn(const nlohmann::json& j) {
  auto it = j.find("expires_in");
  if (it == j.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be a number: "3600" passes, while 3600.5, dumped to text, stops at the dot
  // and is an error, as is an empty string.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return kx::fail(fmt::format("oauth2: cannot parse expires_in {}", it->dump()));
  }
  return n;
}

// Keeps the whole response beside the error fields, so a body that does not parse still leaves the
// status and body to report.
RetrieveError refusal(const HttpResponse& resp) {
  RetrieveError e;
  e.Response = resp;
  if (isFormAnswer(resp)) {
    if (auto form = FormValues::parse(resp.body)) {
      e.ErrorCode = form->get("error");
      e.ErrorDescription = form->get("error_description");
      e.ErrorURI = form->get("error_uri");
    }
  } else {
    auto j = kx::parseJSON(resp.body);
    if (j && j->is_object()) {
      e.ErrorCode = jsonText(*j, "error");
      e.ErrorDescription = jsonText(*j, "error_description");
      e.ErrorURI = jsonText(*j, "error_uri");
    }
  }
  return e;
}

}  // namespace

kx::Result<Token> parseTokenResponse(const HttpResponse& resp, TimePoint now) {
  if (resp.status < 200 || resp.status > 299) return kx::fail(kx::Error::of(refusal(resp)));
  Token token;
  long long lifetime = 0;
  if (isFormAnswer(resp)) {
    auto form = FormValues::parse(resp.body);
    if (!form) return kx::fail(kx::Error::wrap("oauth2: cannot parse response", form.error()));
    token.accessToken = form->get("access_token");
    token.tokenType = form->get("token_type");
    token.refreshToken = form->get("refresh_token");
    std::string e = form->get("expires_in");
    std::from_chars(e.data(), e.data() + e.size(), lifetime);
  } else {
    auto j = kx::parseJSON(resp.body);
    if (!j || !j->is_object()) return kx::fail("oauth2: cannot parse token response as a JSON object");
    token.accessToken = jsonText(*j, "access_token");
    token.tokenType = jsonText(*j, "token_type");
    token.refreshToken = jsonText(*j, "refresh_token");
    auto e = expiresIn(*j);
    if (!e) return kx::fail(e.error());
    lifetime = *e;
  }
  // Lifetimes beyond 32 bits are capped, as the grant libraries do, so the sum cannot overflow.
  lifetime = std::clamp<long long>(lifetime, -kMaxLifetime, kMaxLifetime);
  // Zero leaves the expiry absent, so the token never counts as expired; a negative lifetime puts
  // the expiry in the past, and valid() is false from the start.
  if (lifetime != 0) token.expiry = now + std::chrono::seconds(lifetime);
  if (token.accessToken.empty()) return kx::fail("oauth2: server response missing access_token");
  return token;
}

kx::Result<Token> TokenRequester::exchange(const FormValues& grantForm, AuthStyle style) const {
  // Works on a copy, so client fields added for one style do not leak into the caller's second try
  // with the other.
  FormValues form = grantForm;
  HttpRequest req;
  req.method = "POST";
  req.url = config_.endpoint.tokenURL;
  req.headers.set("Content-Type", "application/x-www-form-urlencoded");
  if (style == AuthStyle::InParams) {
    form.set("client_id", config_.clientID);
    // A client without a secret sends only its id.
    if (!config_.clientSecret.empty()) form.set("client_secret", config_.clientSecret);
  } else {
    // Both halves are escaped before they are joined, so a colon within the id cannot pass for the
    // separator.
    req.headers.set("Authorization", "Basic " + kx::base64Encode(queryEscape(config_.clientID) + ":" +
                                                                 queryEscape(config_.clientSecret)));
  }
  req.body = form.encode();
  req.bodyLimit = kMaxTokenResponse;
  // A second token answers as the first did.
  req.repeatable = true;
  auto resp = http_.httpClient().send(http_.context, req);
  if (!resp) return kx::fail(resp.error());
  auto token = parseTokenResponse(*resp, http_.tokenClock().now());
  // A renewal answer without a refresh token leaves the one just sent in use.
  if (token && token->refreshToken.empty()) token->refreshToken = form.get("refresh_token");
  return token;
}

kx::Result<Token> TokenRequester::request(FormValues form) const {
  if (!config_.scopes.empty()) {
    std::string scope;
    // Scopes are joined by single spaces: "read" and "write" become "read write".
    for (const auto& s : config_.scopes) scope += (scope.empty() ? "" : " ") + s;
    form.set("scope", scope);
  }
  if (config_.endpoint.authStyle != AuthStyle::AutoDetect) return exchange(form, config_.endpoint.authStyle);

  std::optional<AuthStyle> known;
  {
    // The lock covers only the read and the later store, not the network calls, so callers
    // arriving before a style is known may each try the styles for themselves.
    std::lock_guard lock(styleMutex_);
    known = detected_;
  }
  if (known) return exchange(form, *known);
  AuthStyle style = AuthStyle::InHeader;
  auto token = exchange(form, style);
  // Any failure of the first style leads to the second, not just a refusal. If both fail, the
  // caller gets the second error and nothing is stored, so the next request starts detection
  // again.
  if (!token) {
    style = AuthStyle::InParams;
    token = exchange(form, style);
  }
  if (token) {
    std::lock_guard lock(styleMutex_);
    detected_ = style;
  }
  return token;
}

}  // namespace net::oauth2
