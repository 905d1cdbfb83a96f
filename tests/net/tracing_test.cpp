#include "net/tracing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "common/log.h"
#include "tests/net/fake_http.h"

namespace {

using testing_support::answer;
using testing_support::FakeHttp;

// The fields a caller names secret, beside the token endpoint's own.
const net::TraceMask kMask({"admin_password", "secret", "certificate_private_key", "user_data"});

std::mutex linesMutex;
std::vector<std::string> lines;
void capture(std::string_view line) {
  std::lock_guard lock(linesMutex);
  lines.emplace_back(line);
}

class TracingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    kx::setLogSink(capture);
  }
  void TearDown() override {
    kx::setLogSink(nullptr);
    unsetenv("TF_LOG");
  }
};

TEST_F(TracingTest, MasksHeaderValues) {
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  for (auto [name, value, want] :
       {Case{"Authorization", "Bearer tok", "Bearer ********"},
        Case{"authorization", "Basic YTpi", "Basic ********"}, Case{"Authorization", "opaque", "********"},
        Case{"X-Auth-Token", "tok", "********"}, Case{"x-container-sync-key", "sync", "********"},
        Case{"X-Container-Meta-Temp-Url-Key", "k", "********"}, Case{"X-Container-Meta-Owner", "ops", "ops"},
        Case{"Content-Type", "application/json", "application/json"}}) {
    EXPECT_EQ(net::maskHeader(name, value), want) << name;
  }
}

TEST_F(TracingTest, MasksSecretsInEveryBodyShape) {
  struct Case {
    const char* body;
    const char* type;
    const char* want;
  };
  for (auto [body, type, want] : {
           Case{"client_secret=S1&grant_type=password&password=P1&username=u",
                "application/x-www-form-urlencoded",
                "client_secret=********&grant_type=password&password=********&username=u"},
           Case{"access_token=A1&refresh_token=R1&token_type=bearer", "text/plain",
                "access_token=********&refresh_token=********&token_type=bearer"},
           // Empty pairs and a trailing separator are kept where they stand.
           Case{"&password=P1&&username=u&", "application/x-www-form-urlencoded",
                "&password=********&&username=u&"},
           Case{R"({"name":"db","admin_password":"A2","nested":[{"secret":"S2"}],"n":null})",
                "application/json",
                "{\n \"name\": \"db\",\n \"admin_password\": \"********\",\n \"nested\": [\n  {\n   "
                "\"secret\": "
                "\"********\"\n  }\n ],\n \"n\": null\n}"},
           Case{R"({"certificate_private_key":"K3","password": "P3)", "application/json",
                R"({"certificate_private_key":"********","password": "********")"},
           Case{"<html>password=x</html>", "text/html", "<html>password=x</html>"},
           // A server's create body and a list answer carry its user data.
           Case{R"({"image":"img-1","user_data":"c2VjcmV0"})", "application/json",
                "{\n \"image\": \"img-1\",\n \"user_data\": \"********\"\n}"},
           Case{
               R"([{"id":"srv-1","user_data":"c2VjcmV0"},{"id":"srv-2","user_data":null}])",
               "application/json",
               "[\n {\n  \"id\": \"srv-1\",\n  \"user_data\": \"********\"\n },\n {\n  \"id\": \"srv-2\",\n  "
               "\"user_data\": null\n }\n]"},
       }) {
    EXPECT_EQ(net::maskBody(body, type, kMask), want) << body;
  }
}

// A body nested too deep to walk is masked as loose text rather than recursed into.
TEST_F(TracingTest, MasksSecretsInBodiesTooDeepToWalk) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string body = R"({"password":"P4","nested":)" + deep + R"(,"secret":"S4"})";
  const std::string masked = net::maskBody(body, "application/json", kMask);
  EXPECT_EQ(masked, R"({"password":"********","nested":)" + deep + R"(,"secret":"********"})");
}

TEST_F(TracingTest, TracesRequestsAndResponsesWithoutSecretsAtTrace) {
  setenv("TF_LOG", "trace", 1);
  auto inner = std::make_shared<FakeHttp>([](const net::HttpRequest& req) -> kx::Result<net::HttpResponse> {
    if (req.url.ends_with("/token/")) {
      return answer(200, R"({"access_token":"AT-9f8e","refresh_token":"RT-7d6c","token_type":"bearer"})");
    }
    return answer(202, R"({"id":"dbs-1","admin_password":"Adm1n-Pw"})");
  });
  auto traced = net::TracingHttpClient(inner, "Kestrane", kMask);

  auto token =
      testing_support::request("POST", "https://api.example.com/token/",
                               "grant_type=password&password=Us3r-Pw&refresh_token=RT-old&username=me");
  token.headers.set("Content-Type", "application/x-www-form-urlencoded");
  token.headers.set("Authorization", "Basic YXBwLWt4OmFwcHNlY3JldA==");
  ASSERT_TRUE(traced->send(kx::Context::background(), token));
  auto api = testing_support::request("POST", "https://api.example.com/1.0/database_servers?account_id=acc-1",
                                      "{\"name\":\"db\",\"secret\":\"Sh-secret\"}\n");
  api.headers.set("Authorization", "Bearer AT-9f8e");
  api.headers.set("X-Auth-Token", "AT-9f8e");
  ASSERT_TRUE(traced->send(kx::Context::background(), api));

  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("[DEBUG] Kestrane API Request Details:\n---[ REQUEST ]---"));
  EXPECT_NE(lines[0].find("POST /token/ HTTP/1.1\nHost: api.example.com\n"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[DEBUG] Kestrane API Response Details:\n---[ RESPONSE ]---"));
  EXPECT_NE(lines[1].find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(lines[2].find("/1.0/database_servers?account_id=acc-1"), std::string::npos);
  EXPECT_NE(lines[2].find("\n \"name\": \"db\""), std::string::npos) << lines[2];
  for (const auto& line : lines) {
    for (const char* secret :
         {"AT-9f8e", "RT-7d6c", "RT-old", "Us3r-Pw", "YXBwLWt4OmFwcHNlY3JldA", "Adm1n-Pw", "Sh-secret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
  }
}

TEST_F(TracingTest, SilentBelowDebug) {
  setenv("TF_LOG", "INFO", 1);
  auto traced = net::TracingHttpClient(
      std::make_shared<FakeHttp>(
          [](const net::HttpRequest&) -> kx::Result<net::HttpResponse> { return answer(200, "{}"); }),
      "Kestrane");
  ASSERT_TRUE(traced->send(kx::Context::background(), testing_support::request("GET", "http://h/")));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
