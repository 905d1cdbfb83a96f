/*
 * Turns credentials into API and store clients against a simulator, and checks the token flow, the
 * account check and the diagnostics that come out. apiClient() and user() build the two kinds of
 * credentials, and configureClient() returns a client holder together with diagnostics: a warning
 * comes with usable clients, an error with empty ones. The simulator's request log is the evidence
 * that both services share one token source. The last test sends no request and looks only at the
 * URL derived from the credentials.
 */
#include "kestrane/auth.h"

#include <gtest/gtest.h>

#include "api/accounts.h"
#include "api/client.h"
#include "kestrane/diag.h"
#include "log_capture.h"
#include "net/swift.h"
#include "sim/sim.h"

namespace kestrane {
namespace {

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = sim::Simulator::start({});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
  }
  // No account is named here, so configuring has to find the default one itself. Both service URLs
  // point at the same simulator, which puts API and store requests in one ordered log.
  authd apiClient() const {
    return {.apiclient = "cli-dw8vk",
            .apisecret = "simsecretsimsecret",
            .apiurl = sim->apiURL(),
            .coffra_url = sim->apiURL()};
  }
  authd user(std::string account, std::string password = "simpassword") const {
    return {.apiclient = "app-kstrn",
            .apisecret = "k3strn4ppsecret",
            .username = "user@example.com",
            .password = std::move(password),
            .account = std::move(account),
            .apiurl = sim->apiURL(),
            .coffra_url = sim->apiURL()};
  }
  // Counts since the log was last cleared, so after clearRequests() it gives only the renewals.
  int tokenRequests() const {
    int n = 0;
    for (auto& r : sim->requests())
      if (r.path.starts_with("/token")) ++n;
    return n;
  }

  std::unique_ptr<sim::Simulator> sim;
  kx::Context ctx = kx::Context::background();
};

TEST_F(AuthTest, APIClientGetsDefaultAccountAndSharedToken) {
  // Must exist before configureClient() runs, because the lines checked below are logged during
  // that call.
  testing::LogCapture log;
  auto [client, diags] = configureClient(ctx, apiClient());
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  ASSERT_TRUE(client && client->APIClient && client->CoffraClient);
  // The account in the path was not in the credentials: it is the default account found while
  // configuring.
  EXPECT_EQ(client->CoffraClient->endpoint(), sim->apiURL() + "v1/acc-43ks4/");
  EXPECT_TRUE(log.has("[DEBUG] default account is acc-43ks4"));
  EXPECT_TRUE(log.has("[INFO] Coffra Client configured for URL: " + sim->apiURL() + "v1/acc-43ks4/"));
  // The API client's URL carries no account query.
  EXPECT_TRUE(log.has("[INFO] Kestrane Client configured for URL: " + sim->apiURL() + "1.0/"));
  // The store got the token of the API client rather than asking for its own.
  EXPECT_EQ(tokenRequests(), 1);
}

TEST_F(AuthTest, UserThroughOAuthApplicationChecksAccount) {
  testing::LogCapture log;
  auto [client, diags] = configureClient(ctx, user("acc-43ks4"));
  ASSERT_TRUE(diags.empty()) << diags[0].summary;
  ASSERT_TRUE(client && client->APIClient);
  EXPECT_TRUE(log.has("[INFO] Checking credentials have access to acc-43ks4"));
  EXPECT_TRUE(log.has("[DEBUG] account check passsed"));
  EXPECT_TRUE(
      log.has("[INFO] Kestrane Client configured for URL: " + sim->apiURL() + "1.0/?account_id=acc-43ks4"));
}

// The diagnostics are not empty, yet the client works: callers have to test hasError(), not
// emptiness, before giving up.
TEST_F(AuthTest, SuspendedAccountWarns) {
  auto [client, diags] = configureClient(ctx, user("acc-suspd"));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].severity, tf::Diagnostic::Severity::Warning);
  EXPECT_EQ(diags[0].summary, "Account acc-suspd is not active");
  EXPECT_EQ(diags[0].detail,
            "The account acc-suspd is showing state suspended\nIf this is unexpected, please use the GUI to "
            "contact "
            "Kestrane Support");
  EXPECT_TRUE(client && client->APIClient);
}

// A token the cloud stops honouring mid-run (revoked, expired early) is renewed once, in the
// token source the API and the store share, and each request is sent once more.
TEST_F(AuthTest, RefusedTokenIsRenewedOnceForTheAPIAndTheStore) {
  auto [client, diags] = configureClient(ctx, apiClient());
  ASSERT_FALSE(diags.hasError());
  // Creates the container while the first token is still good, so that the HEAD requests after the
  // revocation have something to find.
  ASSERT_TRUE(client->CoffraClient->createContainer(ctx, "box", {}));
  const int before = tokenRequests();
  sim->revokeTokens();
  sim->clearRequests();
  auto account = api::getAccount(*client->APIClient, ctx, "acc-43ks4");
  ASSERT_TRUE(account) << account.error().message();
  auto box = client->CoffraClient->getContainer(ctx, "box");
  ASSERT_TRUE(box) << box.error().message();
  EXPECT_EQ(tokenRequests(), 1) << "one renewal serves both services";
  ASSERT_TRUE(client->CoffraClient->getContainer(ctx, "box"));
  ASSERT_TRUE(api::getAccount(*client->APIClient, ctx, "acc-43ks4"));
  std::vector<std::string> seen;
  for (const auto& r : sim->requests())
    seen.push_back(r.method + " " + r.path + " " + std::to_string(r.status));
  // The API call is refused, renews the token and succeeds. The store still sends its old token
  // once, gets a 401 and then repeats the request with the token already renewed, so no second
  // POST to /token/ appears. The last two calls succeed at the first attempt.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /1.0/accounts/acc-43ks4 401", "POST /token/ 200",
                                            "GET /1.0/accounts/acc-43ks4 200", "HEAD /v1/acc-43ks4/box 401",
                                            "HEAD /v1/acc-43ks4/box 204", "HEAD /v1/acc-43ks4/box 204",
                                            "GET /1.0/accounts/acc-43ks4 200"}));
  EXPECT_GT(before, 0);
}

// Refused again with the renewed token: the diagnostic keeps the cloud's description.
TEST_F(AuthTest, RefusedAgainAfterRenewalReportsTheCloudsDescription) {
  auto [client, diags] = configureClient(ctx, apiClient());
  ASSERT_FALSE(diags.hasError());
  // Two refusals are needed: the first starts the renewal, the second meets the resent request.
  // With a count of 1 the resend would succeed and there would be no error to report.
  ASSERT_TRUE(
      sim->addFault({.method = "GET",
                     .pathPattern = "/1.0/accounts/.*",
                     .count = 2,
                     .status = 401,
                     .body = R"({"error":"invalid_token","error_description":"The token was revoked"})"}));
  auto account = api::getAccount(*client->APIClient, ctx, "acc-43ks4");
  ASSERT_FALSE(account);
  // The error code becomes the summary; the cloud's description opens the detail, and the
  // provider's own hint comes after it.
  auto d = kestraneFromErr(account.error());
  EXPECT_EQ(d.summary, "invalid_token");
  EXPECT_TRUE(d.detail.starts_with("The token was revoked\n")) << d.detail;
  EXPECT_NE(d.detail.find("check that the provider's credentials are still valid"), std::string::npos);
}

TEST_F(AuthTest, FailuresGiveNoClients) {
  // Fails while getting the token. The returned holder can still be dereferenced; it is the API
  // client inside it that is null.
  auto [badPassword, tokenDiags] = configureClient(ctx, user("acc-43ks4", "wrong"));
  ASSERT_EQ(tokenDiags.size(), 1u);
  EXPECT_FALSE(tokenDiags[0].summary.empty());
  EXPECT_FALSE(badPassword->APIClient);

  // The password is right here, so a token is granted and it is the account check that fails.
  auto [noAccess, accountDiags] = configureClient(ctx, user("acc-zzzzz"));
  ASSERT_EQ(accountDiags.size(), 1u);
  EXPECT_EQ(accountDiags[0].summary, "Unable to access account acc-zzzzz with supplied credentials");
  EXPECT_FALSE(noAccess->APIClient);

  auto badStore = apiClient();
  // "%zz" is not a valid percent escape, so the store URL cannot be parsed. The API credentials
  // are good, but a half-configured provider is not handed out: both clients stay null.
  badStore.coffra_url = "http://store/%zz/";
  auto [noStore, storeDiags] = configureClient(ctx, badStore);
  ASSERT_EQ(storeDiags.size(), 1u);
  EXPECT_FALSE(noStore->APIClient);
  EXPECT_FALSE(noStore->CoffraClient);
}

TEST(ConfFromAuthdTest, ChoosesFlowByCredentials) {
  // With a username the account goes into the query of the API URL. Below, without one, the
  // account is given as well but must not appear there.
  auto password =
      confFromAuthd({.apiclient = "app-abcde", .username = "u", .password = "p", .account = "acc-1"});
  auto pw = password->apiURL();
  ASSERT_TRUE(pw.has_value());
  EXPECT_EQ(pw->rawQuery, "account_id=acc-1");
  auto credentials = confFromAuthd({.apiclient = "cli-abcde", .account = "acc-1"});
  auto cc = credentials->apiURL();
  ASSERT_TRUE(cc.has_value());
  EXPECT_EQ(cc->rawQuery, "");
}

}  // namespace
}  // namespace kestrane
