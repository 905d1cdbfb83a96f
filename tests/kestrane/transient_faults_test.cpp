// A busy or briefly failing cloud costs pauses, never the operation: the HTTP layer repeats
// busy answers, and a wait whose poll still fails polls again.
#include <gtest/gtest.h>

#include "kestrane/account/config_map.h"
#include "kestrane/compute/server.h"
#include "sim_fixture.h"
#include "tests/support/fake_clock.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;

// Gives each test its own simulator and a client that pauses on clock, so faults and request
// counts don't leak from one test to the next.
class TransientFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = sim::Simulator::start({});
    ASSERT_TRUE(started.has_value()) << started.error().message();
    sim = std::move(*started);
    auto [c, diags] = configureClient(kx::Context::background(), testing::simCredentials(*sim), &clock);
    // gtest evaluates the streamed message only when the assertion fails, so diags[0] is not read
    // from an empty list.
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
    meta = c;
    // Configuring sends requests of its own; dropping them leaves the counts below to the
    // operation under test.
    sim->clearRequests();
  }

  // Counts requests as the simulator logged them, including those answered by a fault. The prefix
  // "/1.0/servers/srv-" picks out requests for a single server and leaves out the create's POST to
  // "/1.0/servers".
  size_t count(std::string_view method, std::string_view prefix) const {
    size_t n = 0;
    for (const auto& r : sim->requests()) n += r.method == method && r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }

  // Declared ahead of meta so that it is destroyed after it: the client was given a pointer to
  // this clock.
  kx::testing::FakeClock clock;
  std::unique_ptr<sim::Simulator> sim;
  tf::Meta meta;
  kx::Context ctx = kx::Context::background();
};

TEST_F(TransientFaultsTest, ServerCreateOutlastsBusyAnswersWhileCreatingAndPolling) {
  ASSERT_TRUE(sim->addFault({.method = "POST", .pathPattern = "/1.0/servers", .status = 429, .body = "{}"}));
  // More failing polls than one poll's retries: the wait itself has to poll again.
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1.0/servers/srv-.*",
                             .count = 6,
                             .status = 503,
                             .body = R"({"error_name":"unavailable","errors":["later"]})"}));
  tf::Resource server = resourceKestraneServer();
  Data d(server, {}, {{"image", str("img-3ikco")}, {"type", str("1gb.ssd")}}, true);
  auto diags = server.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary << ": " << diags[0].detail;
  EXPECT_EQ(d->getString("status"), "active");
  // One POST answered 429 and the repeat that created the server.
  EXPECT_EQ(count("POST", "/1.0/servers"), 2u);
  // Six polls answered 503 and at least one good one; more are allowed, since the server may take
  // several polls to become active.
  EXPECT_GE(count("GET", "/1.0/servers/srv-"), 7u);
  EXPECT_FALSE(clock.sleeps.empty());
}

TEST_F(TransientFaultsTest, WaitsPollAgainAfterAServerErrorOrAnAnswerThatDoesNotDecode) {
  const sim::FaultRule serverError{.method = "GET",
                                   .pathPattern = "/1.0/servers/srv-.*",
                                   .status = 500,
                                   .body = R"({"error_name":"internal_error","errors":["oops"]})"};
  const sim::FaultRule garbled{.method = "GET", .pathPattern = "/1.0/servers/srv-.*", .malformedBody = true};
  // Each rule fires once, so the polls see a 500, then a body that does not decode, then the real
  // answer: the three GETs counted below.
  ASSERT_TRUE(sim->addFault(serverError));
  ASSERT_TRUE(sim->addFault(garbled));
  tf::Resource server = resourceKestraneServer();
  Data created(server, {}, {{"image", str("img-3ikco")}, {"type", str("1gb.ssd")}}, true);
  auto diags = server.create(ctx, *created, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(created->getString("status"), "active");
  EXPECT_EQ(count("GET", "/1.0/servers/srv-"), 3u);

  // Rebuilds the state a finished create leaves behind, so the delete starts from real values. The
  // id is read through id() and added by hand.
  std::map<std::string, tf::Value> state;
  for (const auto& [k, _] : server.schema) state[k] = created->get(k);
  state["id"] = str(created->id());
  Data removed(server, state, state, false);
  // The create used up the first pair of faults, so the delete's wait needs its own.
  ASSERT_TRUE(sim->addFault(serverError));
  ASSERT_TRUE(sim->addFault(garbled));
  diags = server.remove(ctx, *removed, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(removed->id(), "");
}

TEST_F(TransientFaultsTest, NewServerNotYetKnownIsPolledAgainAndAGoneOneEndsTheDeleteWaitAsDeleted) {
  const std::string notFound = R"({"error_name":"not_found","errors":["no such server"]})";
  ASSERT_TRUE(sim->addFault(
      {.method = "GET", .pathPattern = "/1.0/servers/srv-.*", .count = 2, .status = 404, .body = notFound}));
  tf::Resource server = resourceKestraneServer();
  Data created(server, {}, {{"image", str("img-3ikco")}, {"type", str("1gb.ssd")}}, true);
  auto diags = server.create(ctx, *created, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(created->getString("status"), "active");
  // Two polls answered 404 and the third that found the server. During a create a 404 means not
  // visible yet, so it must not end the wait.
  EXPECT_EQ(count("GET", "/1.0/servers/srv-"), 3u);

  // In a delete's wait the same 404 ends the wait: gone is deleted.
  std::map<std::string, tf::Value> state;
  for (const auto& [k, _] : server.schema) state[k] = created->get(k);
  state["id"] = str(created->id());
  Data removed(server, state, state, false);
  ASSERT_TRUE(sim->addFault(
      {.method = "GET", .pathPattern = "/1.0/servers/srv-.*", .status = 404, .body = notFound}));
  // Drops the create's polls, so the single GET expected below belongs to the delete alone.
  sim->clearRequests();
  diags = server.remove(ctx, *removed, meta);
  EXPECT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(removed->id(), "");
  // One GET means the first 404 settled it; a second would show the wait had polled on.
  EXPECT_EQ(count("GET", "/1.0/servers/srv-"), 1u);
}

TEST_F(TransientFaultsTest, LastingFailuresStillFailTheOperation) {
  // 100 faults are far more than the client's tries, so the failure outlasts them.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1.0/config_maps",
                             .count = 100,
                             .status = 503,
                             .body = R"({"error_name":"unavailable","errors":["later"]})"}));
  tf::Resource configMap = resourceKestraneConfigMap();
  Data d(configMap, {}, {{"name", str("m")}}, true);
  auto diags = configMap.create(ctx, *d, meta);
  ASSERT_TRUE(diags.hasError());
  // The summary is the error_name of the last answer's body, so the cloud's own error reaches the
  // user rather than a generic retry message.
  EXPECT_EQ(diags[0].summary, "unavailable");
  // The first try and four repeats, after which the client gives up.
  EXPECT_EQ(count("POST", "/1.0/config_maps"), 5u);
  // A set id would mark the config map as existing, so a failed create has to leave it empty.
  EXPECT_EQ(d->id(), "");
}

// A token request does no harm twice: a gateway's 502 to it is retried, unlike a create's.
TEST_F(TransientFaultsTest, ATokenRequestAnswered502IsSentAgain) {
  sim->revokeTokens();
  // Two: the grant's own second try, with the other way of sending the client's secret, would
  // take one.
  ASSERT_TRUE(
      sim->addFault({.method = "POST", .pathPattern = "/token/?", .count = 2, .status = 502, .body = "{}"}));
  auto [c, diags] = configureClient(kx::Context::background(), testing::simCredentials(*sim), &clock);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  // Two requests answered 502 and the one that got the token. SetUp's own token requests were
  // cleared, so they don't add to this.
  EXPECT_EQ(count("POST", "/token"), 3u);
}

}  // namespace
}  // namespace kestrane
