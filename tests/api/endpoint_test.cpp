/*
 * Checks how a Config turns a base URL, a version and an account into the API, storage and token
 * URLs. The account goes into the query of the API URL but into the path of the storage URL, so it
 * is escaped in two ways. Each URL is derived on its own call and can fail by itself, which is why
 * every accessor is tested for errors.
 */
#include "api/endpoint/endpoint.h"

#include <gtest/gtest.h>

#include "api/endpoint/constants.h"

namespace {

using api::endpoint::Config;

Config config(std::string base, std::string version = "", std::string account = "") {
  Config c;
  c.BaseURL = std::move(base);
  c.Version = std::move(version);
  c.Account = std::move(account);
  return c;
}

struct Case {
  Config config;
  std::string api, storage, token;
};

TEST(EndpointTest, DerivesTheThreeURLs) {
  std::vector<Case> cases = {
      {Config{}, std::string(api::endpoint::DefaultBaseURL) + "1.0/",
       std::string(api::endpoint::DefaultStorageBaseURL) + "v1/",
       std::string(api::endpoint::DefaultBaseURL) + "token/"},
      {config("https://h.example/", "", "acc-12345"), "https://h.example/1.0/?account_id=acc-12345",
       "https://h.example/v1/acc-12345/", "https://h.example/token/"},
      {config("https://h.example/extra/"), "https://h.example/extra/1.0/", "https://h.example/extra/v1/",
       "https://h.example/extra/token/"},
      {config("https://h.example/extra", "", "acc-1"), "https://h.example/1.0/?account_id=acc-1",
       "https://h.example/v1/acc-1/", "https://h.example/token/"},
      {config("http://127.0.0.1:8080/?x=1#frag", "2.0", "a b&c"),
       "http://127.0.0.1:8080/2.0/?account_id=a+b%26c", "http://127.0.0.1:8080/2.0/a%20b&c/",
       "http://127.0.0.1:8080/token/"},
  };
  for (const auto& c : cases) {
    auto apiURL = c.config.apiURL();
    ASSERT_TRUE(apiURL) << apiURL.error().message();
    EXPECT_EQ(apiURL->str(), c.api);
    EXPECT_EQ(c.config.storageURL().value(), c.storage);
    EXPECT_EQ(c.config.tokenURL().value(), c.token);
    auto endpoint = c.config.tokenEndpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->tokenURL, c.token);
    EXPECT_EQ(endpoint->authStyle, net::oauth2::AuthStyle::InHeader);
  }
}

TEST(EndpointTest, ParseFailuresAreReturned) {
  // The port is not a number, so the base cannot be parsed.
  Config bad = config("http://h:port/");
  EXPECT_FALSE(bad.apiURL());
  EXPECT_FALSE(bad.storageURL());
  EXPECT_FALSE(bad.tokenURL());
  EXPECT_FALSE(bad.tokenEndpoint());
}

TEST(EndpointTest, TheAccountStaysOneSegmentOfTheStorageURL) {
  EXPECT_EQ(config("https://h.example/", "", "acc-1/../../x").storageURL().value(),
            "https://h.example/v1/acc-1%2F..%2F..%2Fx/");
  // Dots need no escaping, so escaping cannot protect them, and resolving the URL would remove the
  // segment. They are refused instead.
  for (const char* account : {".", ".."}) {
    auto refused = config("https://h.example/", "", account).storageURL();
    ASSERT_FALSE(refused) << account;
    EXPECT_NE(refused.error().message().find("set account to the account's identifier"), std::string::npos);
  }
}

TEST(EndpointTest, ScopeLists) {
  EXPECT_EQ(api::endpoint::InfrastructureScope, std::vector<std::string>{"infrastructure"});
  EXPECT_EQ(api::endpoint::CoffraScope, std::vector<std::string>{"coffra"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(api::endpoint::DefaultScope, (std::vector<std::string>{"infrastructure", "coffra"}));
}

}  // namespace
