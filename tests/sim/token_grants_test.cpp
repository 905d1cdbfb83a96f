/*
 * Covers the token endpoint and the life of the tokens it issues. A table of requests checks which
 * credentials each grant accepts and which error code a refusal carries; the remaining tests
 * follow single tokens through refresh, reuse and expiry. Issued tokens are tried on ordinary API
 * routes, since a 200 from the token endpoint alone does not show that they work. Time moves
 * through clock_, so expiry needs no real waiting.
 */
#include "core_fixture.h"

namespace simcore {
namespace {

using TokenTest = CoreTest;

// One request and its expected answer. The error field also selects the checks: nullptr means the
// body must hold a token, anything else means it must hold that error code and no token.
struct TokenCase {
  const char* name;
  std::string authorization;  // empty: none
  std::string form;
  int status;
  const char* error;  // expected "error" code, or nullptr for success
};

TEST_F(TokenTest, GrantsAndRefusals) {
  // Neighbouring rows mostly differ in one detail, so a failure points at the rule behind it. A
  // client that fails to authenticate gets 401 with invalid_client, while a request that is wrong
  // in itself gets 400. The id cli%2Ddw8vk decodes to cli-dw8vk, which shows that Basic
  // credentials are form-decoded before they are compared. API clients and applications are
  // separate kinds: neither can use the other's grant, even with the right secret.
  const std::vector<TokenCase> cases = {
      {"client credentials, Basic", basic("cli-dw8vk", "simsecretsimsecret"),
       "grant_type=client_credentials&scope=infrastructure+coffra", 200, nullptr},
      {"client credentials, form fields", "",
       "grant_type=client_credentials&client_id=cli-dw8vk&client_secret=simsecretsimsecret", 200, nullptr},
      {"client credentials, wrong secret", basic("cli-dw8vk", "wrong"), "grant_type=client_credentials", 401,
       "invalid_client"},
      {"client credentials, form-encoded Basic id", basic("cli%2Ddw8vk", "simsecretsimsecret"),
       "grant_type=client_credentials", 200, nullptr},
      {"client credentials, application is no API client", basic("app-kstrn", "k3strn4ppsecret"),
       "grant_type=client_credentials", 401, "invalid_client"},
      {"password grant", basic("app-kstrn", "k3strn4ppsecret"),
       "grant_type=password&username=user%40example.com&password=simpassword", 200, nullptr},
      {"password grant, wrong password", basic("app-kstrn", "k3strn4ppsecret"),
       "grant_type=password&username=user%40example.com&password=nope", 400, "invalid_grant"},
      {"password grant, wrong application secret", basic("app-kstrn", "nope"),
       "grant_type=password&username=user%40example.com&password=simpassword", 401, "invalid_client"},
      {"password grant, API client as application", basic("cli-dw8vk", "simsecretsimsecret"),
       "grant_type=password&username=user%40example.com&password=simpassword", 401, "invalid_client"},
      {"missing grant type", basic("cli-dw8vk", "simsecretsimsecret"), "scope=infrastructure", 400,
       "invalid_request"},
      {"unknown grant type", basic("cli-dw8vk", "simsecretsimsecret"), "grant_type=implicit", 400,
       "unsupported_grant_type"},
      {"unknown scope", basic("cli-dw8vk", "simsecretsimsecret"),
       "grant_type=client_credentials&scope=everything", 400, "invalid_scope"},
      {"refresh with unknown token", basic("app-kstrn", "k3strn4ppsecret"),
       "grant_type=refresh_token&refresh_token=bogus", 400, "invalid_grant"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    httplib::Headers headers;
    // An empty field sends no Authorization header at all, which differs from sending a blank one.
    if (!tc.authorization.empty()) headers.emplace("Authorization", tc.authorization);
    auto r = http_->Post("/token/", headers, tc.form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, tc.status);
    Json body = parse(r->body);
    // Checked before the branch because refusals must not be cached either.
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    if (tc.error == nullptr) {
      EXPECT_FALSE(body.value("access_token", "").empty());
      EXPECT_EQ(body.value("token_type", ""), "Bearer");
      EXPECT_EQ(body.value("expires_in", 0), 3600);
    } else {
      EXPECT_EQ(body.value("error", ""), tc.error);
      EXPECT_FALSE(body.value("error_description", "").empty());
      EXPECT_FALSE(body.contains("access_token"));
    }
  }
}

TEST_F(TokenTest, BasicRefusalNamesTheScheme) {
  auto r = http_->Post("/token/", {{"Authorization", basic("cli-dw8vk", "wrong")}},
                       "grant_type=client_credentials", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  // Only the scheme is looked for, so the rest of the challenge may change freely.
  EXPECT_NE(r->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
}

TEST_F(TokenTest, RefreshTokenRotatesAndIsSingleUse) {
  Json login = userLogin();
  std::string refresh = login.value("refresh_token", "");
  ASSERT_FALSE(refresh.empty());
  // Each call authenticates as the same application, so the outcomes below differ only by the
  // refresh token sent.
  auto renew = [&](const std::string& token) {
    return http_->Post("/token/", {{"Authorization", basic("app-kstrn", "k3strn4ppsecret")}},
                       "grant_type=refresh_token&refresh_token=" + token,
                       "application/x-www-form-urlencoded");
  };
  auto first = renew(refresh);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  Json renewed = parse(first->body);
  EXPECT_NE(renewed.value("access_token", ""), login.value("access_token", ""));
  EXPECT_NE(renewed.value("refresh_token", ""), refresh);

  // The first renewal used up this token, so sending it again gets the same answer as the made-up
  // token in the table: 400 with invalid_grant.
  auto again = renew(refresh);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(parse(again->body).value("error", ""), "invalid_grant");

  // The renewed token acts as the user.
  auto accounts = http_->Get("/1.0/accounts", bearer(renewed.value("access_token", "")));
  ASSERT_TRUE(accounts);
  EXPECT_EQ(accounts->status, 200);
  EXPECT_EQ(parse(accounts->body).size(), 2u);
}

TEST_F(TokenTest, TokensExpireOnTheClock) {
  // Set before the token is requested, so that it is issued with the 30 second lifetime.
  sim_->setTokenExpiresIn(30);
  std::string token = clientToken();
  auto live = http_->Get("/1.0/zones", bearer(token));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->status, 200);

  // 31 seconds is one past the lifetime of 30, so the token that was accepted a moment ago is now
  // refused.
  clock_.advance(31s);
  auto expired = http_->Get("/1.0/zones", bearer(token));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 401);
  // API routes report invalid_token here, while the token endpoint uses invalid_client for its own
  // 401.
  EXPECT_EQ(parse(expired->body).value("error", ""), "invalid_token");
}

TEST_F(TokenTest, ZeroLifetimeOmitsExpiry) {
  // With a lifetime of 0 the field is left out instead of being sent as 0; the default lifetime
  // reports 3600.
  sim_->setTokenExpiresIn(0);
  auto r = http_->Post("/token/", {{"Authorization", basic("cli-dw8vk", "simsecretsimsecret")}},
                       "grant_type=client_credentials", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_FALSE(parse(r->body).contains("expires_in"));
}

}  // namespace
}  // namespace simcore
