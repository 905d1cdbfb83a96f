/*
 * Logs in to a locally started cloud simulator with both OAuth2 grants and makes a real request
 * with each resulting client. The client-credentials test reads one account by its path; the
 * password test lists accounts and then repeats the login with a wrong password. The fixture
 * starts a simulator for each test, and its URL must go into the configuration before api::connect
 * is called.
 */
#include <gtest/gtest.h>

#include "api/clientcredentials/clientcredentials.h"
#include "api/collection.h"
#include "api/endpoint/constants.h"
#include "api/kestrane.h"
#include "api/passwordcredentials/passwordcredentials.h"
#include "net/oauth2/retrieve_error.h"
#include "sim/sim.h"

namespace simtest {

struct AccountID {
  std::string ID;
};
// Tells the codec which JSON key fills which member. It has to stay in the namespace of AccountID,
// where argument-dependent lookup finds it through the type_identity argument.
constexpr auto describe(std::type_identity<AccountID>) {
  return api::record("AccountID", api::field("ID", "id", &AccountID::ID));
}

}  // namespace simtest

namespace {

// Both grants against the local cloud with its seeded credentials.
class SimGrantTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::Simulator> cloud;
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use cloud without
    // checking it.
    auto started = sim::Simulator::start({});
    ASSERT_TRUE(started) << started.error().message();
    cloud = std::move(*started);
  }
};

TEST_F(SimGrantTest, APIClientReadsItsAccount) {
  api::clientcredentials::Config c;
  c.ID = "cli-dw8vk";
  c.Secret = "simsecretsimsecret";
  c.BaseURL = cloud->apiURL();
  c.Scopes = api::endpoint::DefaultScope;
  auto client = api::connect({}, c);
  ASSERT_TRUE(client) << client.error().message();
  auto account = api::apiGet<simtest::AccountID>(kx::Context::background(), **client, "accounts/acc-43ks4");
  ASSERT_TRUE(account) << account.error().message();
  EXPECT_EQ(account->ID, "acc-43ks4");
}

TEST_F(SimGrantTest, UserLogsInAndWrongPasswordIsRefusedAtConnect) {
  api::passwordcredentials::Config c;
  c.UserName = "user@example.com";
  c.Password = "simpassword";
  c.ID = "app-kstrn";
  c.Secret = "k3strn4ppsecret";
  c.BaseURL = cloud->apiURL();
  c.Account = "acc-43ks4";
  c.Scopes = api::endpoint::DefaultScope;
  auto client = api::connect({}, c);
  ASSERT_TRUE(client) << client.error().message();
  auto accounts = api::Collection<simtest::AccountID>{"accounts"}.list(**client, kx::Context::background());
  ASSERT_TRUE(accounts) << accounts.error().message();
  EXPECT_FALSE(accounts->empty());

  // Only the password changes, so the refusal can be put down to it. The failure comes from
  // connect itself, before any API request is made, and carries the token endpoint's error code
  // and HTTP status.
  c.Password = "wrong";
  auto refused = api::connect({}, c);
  ASSERT_FALSE(refused);
  const auto* e = refused.error().find<net::oauth2::RetrieveError>();
  ASSERT_NE(e, nullptr) << refused.error().message();
  EXPECT_FALSE(e->ErrorCode.empty());
  EXPECT_GE(e->Response.status, 400);
}

}  // namespace
