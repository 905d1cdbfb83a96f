#include <gtest/gtest.h>

#include <thread>

#include "net/oauth2/retrieve_error.h"
#include "net/oauth2/token_source.h"
#include "tests/net/fake_http.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace std::chrono_literals;
using kx::testing::FakeClock;
using testing_support::answer;
using testing_support::FakeHttp;

constexpr const char* kTokenURL = "https://api.example.com/token/";

net::oauth2::ClientConfig grant(net::oauth2::AuthStyle style = net::oauth2::AuthStyle::AutoDetect) {
  return {.clientID = "cli-1",
          .clientSecret = "s3c:ret",
          .endpoint = {.tokenURL = kTokenURL, .authStyle = style},
          .scopes = {"infrastructure", "coffra"}};
}

net::FormValues form(const net::HttpRequest& req) { return net::FormValues::parse(req.body).value(); }

struct Fixture {
  FakeClock clock;
  std::shared_ptr<FakeHttp> http;
  explicit Fixture(FakeHttp::Handler h) : http(std::make_shared<FakeHttp>(std::move(h))) {}
  net::HttpContext context() {
    return {.context = kx::Context::background(), .client = http, .clock = &clock};
  }
};

TEST(ClientCredentialsTest, RequestsOnDemandWithBasicAuthAndReusesTheToken) {
  Fixture f([](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    return answer(200, R"({"access_token":"AT1","token_type":"bearer","expires_in":3600})");
  });
  auto source = net::oauth2::clientCredentialsTokenSource(f.context(), grant());
  EXPECT_TRUE(f.http->requests().empty());

  auto token = source->token();
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(token->accessToken, "AT1");
  ASSERT_TRUE(source->token());
  auto reqs = f.http->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].url, kTokenURL);
  EXPECT_EQ(reqs[0].headers.get("Content-Type"), "application/x-www-form-urlencoded");
  // base64("cli-1:s3c%3Aret"): each credential form-encoded before joining.
  EXPECT_EQ(reqs[0].headers.get("Authorization"), "Basic Y2xpLTE6czNjJTNBcmV0");
  EXPECT_EQ(reqs[0].body, "grant_type=client_credentials&scope=infrastructure+coffra");
  EXPECT_EQ(reqs[0].bodyLimit, net::oauth2::kMaxTokenResponse);
}

TEST(ClientCredentialsTest, FallsBackToFormFieldsOnceAndRemembersIt) {
  Fixture f([](const net::HttpRequest& req) -> kx::Result<net::HttpResponse> {
    if (req.headers.has("Authorization")) return answer(401, R"({"error":"invalid_client"})");
    return answer(200, R"({"access_token":"AT","expires_in":60})");
  });
  auto source = net::oauth2::clientCredentialsTokenSource(f.context(), grant());
  ASSERT_TRUE(source->token());
  f.clock.advance(55s);
  ASSERT_TRUE(source->token());

  auto reqs = f.http->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_TRUE(reqs[0].headers.has("Authorization"));
  for (int i : {1, 2}) {
    EXPECT_FALSE(reqs[i].headers.has("Authorization"));
    EXPECT_EQ(form(reqs[i]).get("client_id"), "cli-1");
    EXPECT_EQ(form(reqs[i]).get("client_secret"), "s3c:ret");
  }
}

TEST(ClientCredentialsTest, BothStylesRefusedGivesTheSecondRefusal) {
  Fixture f([](const net::HttpRequest& req) -> kx::Result<net::HttpResponse> {
    return answer(401, req.headers.has("Authorization") ? R"({"error":"first"})" : R"({"error":"second"})");
  });
  auto token = net::oauth2::clientCredentialsTokenSource(f.context(), grant())->token();
  ASSERT_FALSE(token);
  ASSERT_NE(token.error().find<net::oauth2::RetrieveError>(), nullptr);
  EXPECT_EQ(token.error().find<net::oauth2::RetrieveError>()->ErrorCode, "second");
  EXPECT_EQ(f.http->requests().size(), 2u);
}

TEST(TokenReuseTest, RenewsWithinTheTenSecondMarginAndNeverWithoutExpiry) {
  int n = 0;
  std::string lifetime = "60";
  Fixture f([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    ++n;
    return answer(200, R"({"access_token":"AT)" + std::to_string(n) + R"(","expires_in":)" + lifetime + "}");
  });
  auto source = net::oauth2::clientCredentialsTokenSource(f.context(), grant());
  EXPECT_EQ(source->token()->accessToken, "AT1");
  f.clock.advance(49s);
  EXPECT_EQ(source->token()->accessToken, "AT1");
  f.clock.advance(2s);  // 9 seconds left: renewed before use
  lifetime = "0";
  EXPECT_EQ(source->token()->accessToken, "AT2");
  f.clock.advance(24h * 3650);
  EXPECT_EQ(source->token()->accessToken, "AT2");
  EXPECT_EQ(n, 2);

  // An absurd lifetime is capped instead of overflowing the clock.
  auto capped = net::oauth2::parseTokenResponse(
      answer(200, R"({"access_token":"A","expires_in":99999999999999})"), f.clock.now());
  ASSERT_TRUE(capped);
  EXPECT_EQ(*capped->expiry - f.clock.now(), std::chrono::seconds(2147483647));
}

TEST(TokenReuseTest, ConcurrentCallersShareOneTokenRequest) {
  std::atomic<int> n{0};
  Fixture f([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    ++n;
    std::this_thread::sleep_for(5ms);
    return answer(200, R"({"access_token":"AT","expires_in":3600})");
  });
  auto source =
      net::oauth2::clientCredentialsTokenSource(f.context(), grant(net::oauth2::AuthStyle::InHeader));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { ok += source->token().has_value() ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(n, 1);
}

TEST(PasswordGrantTest, RequestsAtOnceThenRenewsWithTheLatestRefreshToken) {
  std::vector<std::string> answers = {
      R"({"access_token":"AT1","refresh_token":"RT1","expires_in":60})",
      R"({"access_token":"AT2","refresh_token":"RT2","expires_in":60})",
      R"({"access_token":"AT3","expires_in":60})",
      R"({"access_token":"AT4","expires_in":60})",
  };
  size_t next = 0;
  Fixture f([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    return answer(200, answers.at(next++));
  });
  auto source = net::oauth2::passwordTokenSource(f.context(), grant(net::oauth2::AuthStyle::InHeader),
                                                 "u@example.com", "pw&1");
  ASSERT_TRUE(source) << source.error().message();
  ASSERT_EQ(f.http->requests().size(), 1u);
  EXPECT_EQ(f.http->requests()[0].body,
            "grant_type=password&password=pw%261&scope=infrastructure+coffra&username=u%40example.com");
  EXPECT_EQ((*source)->token()->accessToken, "AT1");

  for (auto [want, sent] : {std::pair{"AT2", "RT1"}, {"AT3", "RT2"}, {"AT4", "RT2"}}) {
    f.clock.advance(51s);
    auto token = (*source)->token();
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->accessToken, want);
    auto last = f.http->requests().back();
    EXPECT_EQ(form(last).get("grant_type"), "refresh_token");
    EXPECT_EQ(form(last).get("refresh_token"), sent);
    EXPECT_TRUE(last.headers.get("Authorization").starts_with("Basic "));
  }
}

TEST(PasswordGrantTest, ExpiredWithoutRefreshTokenFails) {
  Fixture f([](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    return answer(200, R"({"access_token":"AT1","expires_in":30})");
  });
  auto source =
      net::oauth2::passwordTokenSource(f.context(), grant(net::oauth2::AuthStyle::InHeader), "u", "p");
  ASSERT_TRUE(source);
  f.clock.advance(25s);
  auto token = (*source)->token();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "oauth2: token expired and refresh token is not set");
  EXPECT_EQ(f.http->requests().size(), 1u);
}

TEST(RetrieveErrorTest, ReadsRefusalsInJSONAndFormEncoding) {
  struct Case {
    net::HttpResponse resp;
    const char* code;
    const char* description;
    const char* uri;
    const char* text;
  };
  std::vector<Case> cases = {
      {answer(400,
              R"({"error":"invalid_grant","error_description":"Bad \"user\"","error_uri":"https://x/e"})"),
       "invalid_grant", "Bad \"user\"", "https://x/e",
       R"(oauth2: "invalid_grant" "Bad \"user\"" "https://x/e")"},
      {answer(401, "error=invalid_client&error_description=Unknown+client",
              "application/x-www-form-urlencoded"),
       "invalid_client", "Unknown client", "", R"(oauth2: "invalid_client" "Unknown client")"},
      {answer(502, "<html>Bad gateway</html>", "text/html"), "", "", "",
       "oauth2: cannot fetch token: 502 Bad Gateway\nResponse: <html>Bad gateway</html>"},
  };
  for (const auto& c : cases) {
    Fixture f([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> { return c.resp; });
    auto source =
        net::oauth2::passwordTokenSource(f.context(), grant(net::oauth2::AuthStyle::InHeader), "u", "p");
    ASSERT_FALSE(source);
    const auto* e = source.error().find<net::oauth2::RetrieveError>();
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->ErrorCode, c.code);
    EXPECT_EQ(e->ErrorDescription, c.description);
    EXPECT_EQ(e->ErrorURI, c.uri);
    EXPECT_EQ(e->Response.status, c.resp.status);
    EXPECT_EQ(source.error().message(), c.text);
  }
}

TEST(RetrieveErrorTest, HostileSuccessAnswersFailClearly) {
  struct Case {
    net::HttpResponse resp;
    const char* message;
  };
  std::vector<Case> cases = {
      {answer(200, "<html>login</html>", "text/html"),
       "oauth2: cannot parse token response as a JSON object"},
      {answer(200, R"({"access_token":"AT","expires_in":"soon"})"),
       "oauth2: cannot parse expires_in \"soon\""},
      {answer(200, R"({"token_type":"bearer"})"), "oauth2: server response missing access_token"},
      {answer(200, R"({"access_token":"AT)"), "oauth2: cannot parse token response as a JSON object"},
      // Nested too deep to read (and to quote back) safely.
      {answer(200, R"({"access_token":"AT","expires_in":)" + std::string(100000, '[') +
                       std::string(100000, ']') + "}"),
       "oauth2: cannot parse token response as a JSON object"},
  };
  for (const auto& c : cases) {
    Fixture f([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> { return c.resp; });
    auto token =
        net::oauth2::clientCredentialsTokenSource(f.context(), grant(net::oauth2::AuthStyle::InHeader))
            ->token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), c.message);
  }
}

TEST(AuthorizingClientTest, SetsTheAuthorizationHeaderFromTheTokenType) {
  for (auto [type, want] : {std::pair{"", "Bearer AT"}, {"BEARER", "Bearer AT"}, {"mac", "mac AT"}}) {
    Fixture tokens([&](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
      return answer(200, std::string(R"({"access_token":"AT","token_type":")") + type + "\"}");
    });
    auto source =
        net::oauth2::clientCredentialsTokenSource(tokens.context(), grant(net::oauth2::AuthStyle::InHeader));
    auto api = std::make_shared<FakeHttp>(
        [](const net::HttpRequest&) -> kx::Result<net::HttpResponse> { return answer(200, "{}"); });
    auto client = net::oauth2::authorizingClient(api, source);
    ASSERT_TRUE(client->send(kx::Context::background(),
                             testing_support::request("GET", "https://api.example.com/1.0/")));
    EXPECT_EQ(api->requests().at(0).headers.get("Authorization"), want);
  }
}

TEST(AuthorizingClientTest, AFailedTokenRequestFailsTheRequestUnsent) {
  Fixture tokens([](const net::HttpRequest&) -> kx::Result<net::HttpResponse> {
    return answer(401, R"({"error":"invalid_client"})");
  });
  auto source = net::oauth2::clientCredentialsTokenSource(tokens.context(), grant());
  auto api = std::make_shared<FakeHttp>(
      [](const net::HttpRequest&) -> kx::Result<net::HttpResponse> { return answer(200, "{}"); });
  auto resp = net::oauth2::authorizingClient(api, source)
                  ->send(kx::Context::background(), testing_support::request("GET", ""));
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().find<net::oauth2::RetrieveError>(), nullptr);
  EXPECT_TRUE(api->requests().empty());
}

}  // namespace
