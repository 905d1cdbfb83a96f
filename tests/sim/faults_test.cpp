/*
 * Drives the simulator's fault rules and request log over real HTTP, adding rules either directly
 * with addFault or through the admin endpoint. The fixture takes a token in SetUp, so that token
 * request is already in the log when a test body starts. A rule without a count is used up by one
 * matching request, so the tests can put one fault after another on the same path and then expect
 * normal service again.
 */
#include "core_fixture.h"

namespace simcore {
namespace {

class FaultsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    token_ = clientToken();
  }
  std::string token_;
};

TEST_F(FaultsTest, StatusRuleFiresNTimesThenStops) {
  sim::FaultRule rule;
  rule.method = "GET";
  // The pattern wants a slash after "zones", so the list request below does not match and uses up
  // neither of the two firings.
  rule.pathPattern = "/1\\.0/zones/.*";
  rule.count = 2;
  rule.status = 503;
  rule.body = R"({"error_name":"unavailable","errors":["try later"]})";
  ASSERT_TRUE(sim_->addFault(rule));

  // Other methods and paths are not affected.
  EXPECT_EQ(http_->Get("/1.0/zones", bearer(token_))->status, 200);
  for (int i = 0; i < 2; ++i) {
    auto r = http_->Get("/1.0/zones/zon-remk1", bearer(token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(parse(r->body)["errors"][0], "try later");
  }
  EXPECT_EQ(http_->Get("/1.0/zones/zon-remk1", bearer(token_))->status, 200);
}

TEST_F(FaultsTest, DroppedConnectionMalformedBodyAndDelay) {
  sim::FaultRule drop;
  drop.pathPattern = "/1\\.0/zones";
  drop.dropConnection = true;
  ASSERT_TRUE(sim_->addFault(drop));
  // No response arrives at all, so httplib's Result itself is false; an error status would still
  // make it true.
  EXPECT_FALSE(http_->Get("/1.0/zones", bearer(token_)));

  sim::FaultRule malformed;
  malformed.pathPattern = "/1\\.0/zones";
  malformed.malformedBody = true;
  ASSERT_TRUE(sim_->addFault(malformed));
  auto r = http_->Get("/1.0/zones", bearer(token_));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // parse runs with exceptions off, so broken JSON comes back as a discarded value, here under a
  // status that still says 200.
  EXPECT_TRUE(parse(r->body).is_discarded());

  // A delay alone is served normally afterwards; the fake clock takes the wait.
  auto before = clock_.now();
  sim::FaultRule slow;
  slow.pathPattern = "/1\\.0/zones";
  slow.delay = 5s;
  ASSERT_TRUE(sim_->addFault(slow));
  r = http_->Get("/1.0/zones", bearer(token_));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GE(clock_.now() - before, 5s);

  sim::FaultRule invalid;
  invalid.pathPattern = "([";
  EXPECT_FALSE(sim_->addFault(invalid));
}

// A fault after serving loses the answer of work the cloud did: the object exists.
TEST_F(FaultsTest, AfterServingTheRequestIsCarriedOutAndItsAnswerReplaced) {
  const auto before = sim_->listIds("config_maps").size();
  sim::FaultRule gateway;
  gateway.method = "POST";
  gateway.pathPattern = "/1\\.0/config_maps";
  gateway.status = 504;
  gateway.afterServing = true;
  ASSERT_TRUE(sim_->addFault(gateway));
  // The copy keeps the method, path and afterServing; the status goes back to 0 so that dropping
  // the connection is what remains. Both rules match each POST, and the one added first answers
  // first: 504, then the drop.
  sim::FaultRule drop = gateway;
  drop.status = 0;
  drop.dropConnection = true;
  ASSERT_TRUE(sim_->addFault(drop));

  const std::string body = R"({"name":"lost","data":{}})";
  auto r = http_->Post("/1.0/config_maps", bearer(token_), body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 504);
  EXPECT_FALSE(http_->Post("/1.0/config_maps", bearer(token_), body, "application/json"));
  // Neither POST got a success answer, yet each made an object, even under the same name.
  EXPECT_EQ(sim_->listIds("config_maps").size(), before + 2);
}

TEST_F(FaultsTest, AdminInterfaceNeedsItsToken) {
  Json rule{{"method", "GET"}, {"path", "/1\\.0/accounts"}, {"status", 500}, {"count", 1}};
  auto refused = http_->Post("/_sim/faults", bearer(token_), rule.dump(), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);

  httplib::Headers admin{{"X-Sim-Admin-Token", "admintoken-for-tests"}};
  EXPECT_EQ(http_->Post("/_sim/faults", admin, rule.dump(), "application/json")->status, 201);
  EXPECT_EQ(http_->Get("/1.0/accounts", bearer(token_))->status, 500);
  // The count of 1 was spent by the read above. A 200 here also shows that the refused POST added
  // no rule, as a second one would have answered 500 again.
  EXPECT_EQ(http_->Get("/1.0/accounts", bearer(token_))->status, 200);

  auto log = http_->Get("/_sim/requests", admin);
  ASSERT_TRUE(log);
  Json entries = parse(log->body);
  ASSERT_TRUE(entries.is_array());
  // The token request of SetUp and the two account reads; admin requests stay out.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]["status"], 500);
  EXPECT_EQ(entries[2]["path"], "/1.0/accounts");
}

// Started without the fixture, since startSim fills in an admin token when the options have none.
TEST(FaultsClosedAdmin, WithoutAdminTokenNothingIsReachable) {
  auto started = sim::Simulator::start({});
  ASSERT_TRUE(started);
  httplib::Client http("127.0.0.1", (*started)->port());
  for (const httplib::Headers& h : {httplib::Headers{}, httplib::Headers{{"X-Sim-Admin-Token", ""}},
                                    httplib::Headers{{"Authorization", "Bearer "}}}) {
    auto r = http.Get("/_sim/requests", h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
  }
}

TEST_F(FaultsTest, RequestLogMasksSecrets) {
  // Drops SetUp's token request, so the five requests below are entries 0 to 4 and the zones read
  // is at 3.
  sim_->clearRequests();
  http_->Post("/token/", {},
              "grant_type=client_credentials&client_id=cli-dw8vk&client_secret=simsecretsimsecret",
              "application/x-www-form-urlencoded");
  Json login = userLogin();
  http_->Post("/token/", {{"Authorization", basic("app-kstrn", "k3strn4ppsecret")}},
              "grant_type=refresh_token&refresh_token=" + login.value("refresh_token", ""),
              "application/x-www-form-urlencoded");
  http_->Get("/1.0/zones", bearer(token_));
  http_->Head("/v1/acc-43ks4/x", {{"X-Auth-Token", token_}, {"X-Container-Sync-Key", "s3cr3t-sync"}});

  auto log = sim_->requests();
  ASSERT_EQ(log.size(), 5u);
  std::string everything;
  for (const auto& r : log) {
    everything += r.method + " " + r.path + "?" + r.query + "\n" + r.body + "\n";
    for (const auto& [k, v] : r.headers) everything += k + ": " + v + "\n";
  }
  // substr(6) cuts off "Basic ", so the encoded credentials are sought on their own, whatever the
  // log puts before them.
  for (const std::string& secret : {std::string("simsecretsimsecret"), std::string("simpassword"), token_,
                                    login.value("refresh_token", ""), std::string("s3cr3t-sync"),
                                    basic("app-kstrn", "k3strn4ppsecret").substr(6)}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(log[0].body.find("client_id=cli-dw8vk"), std::string::npos);
  // Masking replaces the value alone; the parameter's name and the client id stay readable.
  EXPECT_NE(log[0].body.find("client_secret=***"), std::string::npos);
  EXPECT_EQ(log[3].path, "/1.0/zones");
  EXPECT_EQ(log[3].status, 200);
}

}  // namespace
}  // namespace simcore
