// A write whose answer was lost after the cloud carried it out is never sent again: a create
// fails naming what it may have made, with the command that adopts it; an action is settled
// by reading its object.
#include <gtest/gtest.h>

#include <set>

#include "kestrane/account/config_map.h"
#include "kestrane/compute/server_group.h"
#include "kestrane/network/cloud_ip.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;
using testing::strMap;

class AmbiguousWriteTest : public testing::SimFixture {
 protected:
  tf::Resource configMap = resourceKestraneConfigMap();

  // A snapshot of the simulator's own store. Taken before and after a create, the difference gives
  // the identifier that the provider never learned.
  std::set<std::string> ids(const std::string& collection) const {
    auto all = sim->listIds(collection);
    return {all.begin(), all.end()};
  }
};

TEST_F(AmbiguousWriteTest, ALostCreateAnswerIsNotRepeatedAndNamesTheObjectItMayHaveMade) {
  // Each case pairs one way of losing the answer with the text that the summary must contain for
  // it. The method, path and afterServing are the same for all of them and are filled in by the
  // loop.
  struct Case {
    std::string name;
    sim::FaultRule fault;
    std::string cause;
  } cases[] = {
      {"gateway 502", {.status = 502, .body = "<html>bad gateway</html>"}, "answered 502 Bad Gateway"},
      {"gateway 504", {.status = 504, .body = "{}"}, "answered 504 Gateway Timeout"},
      {"dropped", {.dropConnection = true}, "Post \"" + sim->apiURL() + "1.0/config_maps\": "},
      {"undecodable", {.malformedBody = true}, "POST /1.0/config_maps: the answer could not be decoded: "},
  };
  // A non-const reference, because the loop completes each case's fault before adding it.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round leaves its config map behind under the same name "lost", so the new one can only
    // be told apart by comparing with the identifiers present before this round.
    const auto before = ids("config_maps");
    sim->clearRequests();
    c.fault.method = "POST";
    c.fault.pathPattern = "/1\\.0/config_maps";
    // The simulator carries the request out first and spoils the answer afterwards. Without this
    // the POST would store nothing and the size check below would fail.
    c.fault.afterServing = true;
    ASSERT_TRUE(sim->addFault(c.fault));
    Data d(configMap, {}, {{"name", str("lost")}, {"data", strMap({{"k", "{}"}})}}, true);
    auto diags = configMap.create(ctx, *d, meta);

    // One POST and one more stored object together prove that nothing was resent: a retry would
    // show up in both numbers.
    EXPECT_EQ(requestsTo("POST", "/1.0/config_maps").size(), 1u);
    auto after = ids("config_maps");
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string made;
    for (const auto& id : after)
      if (!before.contains(id)) made = id;
    ASSERT_EQ(diags.size(), 1u);
    // The identifier stays empty although the object exists, since the provider has only
    // candidates and must not adopt one by itself.
    EXPECT_EQ(d->id(), "");
    EXPECT_NE(diags[0].summary.find(c.cause), std::string::npos) << diags[0].summary;
    // Config maps carry no creation time: every one of the name is a candidate.
    EXPECT_NE(diags[0].detail.find("Objects named \"lost\" (the cloud gives no creation time for them: older "
                                   "ones are listed too):\n"),
              std::string::npos)
        << diags[0].detail;
    // A search and not a full comparison: from the second round on, the maps of earlier rounds are
    // candidates too and may be listed beside this one.
    EXPECT_NE(diags[0].detail.find("  " + made + "  \"lost\"\n"), std::string::npos) << diags[0].detail;
    EXPECT_NE(diags[0].detail.find("terraform import kestrane_config_map.<NAME> " + made), std::string::npos)
        << diags[0].detail;
  }
}

// Objects of the name made before the request are not candidates: the seeded group "web" is old.
TEST_F(AmbiguousWriteTest, OnlyObjectsCreatedSinceTheRequestAreCandidates) {
  // The new group is also called "web", so the name matches both groups and only the creation time
  // can keep the old one out.
  tf::Resource group = resourceKestraneServerGroup();
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1\\.0/server_groups",
                             .status = 502,
                             .body = "{}",
                             .afterServing = true}));
  Data d(group, {}, {{"name", str("web")}}, true);
  auto diags = group.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  // The expected text runs over the line break into the first entry, which proves that at least
  // one candidate follows the heading.
  EXPECT_NE(diags[0].detail.find("Objects named \"web\" created since the request was sent:\n  grp-"),
            std::string::npos)
      << diags[0].detail;
  EXPECT_NE(diags[0].detail.find("terraform import kestrane_server_group.<NAME> grp-"), std::string::npos);
  // The positive checks would also pass with the old group listed further down, so its absence is
  // checked separately.
  EXPECT_EQ(diags[0].detail.find("grp-web01"), std::string::npos) << diags[0].detail;
}

TEST_F(AmbiguousWriteTest, ALostCreateThatMadeNothingOrCannotBeCheckedSaysSo) {
  // A 502 the cloud gave without doing the work: nothing of the name is found.
  ASSERT_TRUE(
      sim->addFault({.method = "POST", .pathPattern = "/1\\.0/config_maps", .status = 502, .body = "{}"}));
  // The fault above lacks afterServing, so no map called "never" is stored and the provider's
  // search by name comes back empty.
  Data d(configMap, {}, {{"name", str("never")}, {"data", strMap({{"k", "{}"}})}}, true);
  auto diags = configMap.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_NE(diags[0].detail.find("No config map named \"never\" was found: the cloud most likely did not "
                                 "create one, unless it is still working on the request."),
            std::string::npos)
      << diags[0].detail;

  // The listing fails too: the user is told where to look.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1\\.0/config_maps",
                             .status = 504,
                             .body = "{}",
                             .afterServing = true}));
  // The fault covers up to ten GETs, so a repeated listing does not get through to the real
  // answer. The POST fault above does serve its request, so the map exists, and the provider must
  // not claim that none was made.
  ASSERT_TRUE(sim->addFault({.method = "GET",
                             .pathPattern = "/1\\.0/config_maps",
                             .count = 10,
                             .status = 500,
                             .body = R"({"error_name":"internal_error","errors":["down"]})"}));
  Data again(configMap, {}, {{"name", str("unseen")}, {"data", strMap({{"k", "{}"}})}}, true);
  diags = configMap.create(ctx, *again, meta);
  ASSERT_EQ(diags.size(), 1u);
  // The reason in brackets is the error name and the error text from the listing's answer, not the
  // 504 that lost the create.
  EXPECT_NE(
      diags[0].detail.find("Looking for it failed (internal_error: down): look in the cloud for a config "
                           "map named \"unseen\""),
      std::string::npos)
      << diags[0].detail;
}

TEST_F(AmbiguousWriteTest, ACreateAnswerWithoutAnIdentifierFailsAtOnce) {
  // The status reports success and the body is valid JSON, but it has no identifier. There is
  // nothing to put in the state, so the create must end in an error and leave the identifier
  // empty.
  ASSERT_TRUE(sim->addFault(
      {.method = "POST", .pathPattern = "/1\\.0/config_maps", .status = 201, .body = R"({"name":"anon"})"}));
  Data d(configMap, {}, {{"name", str("anon")}, {"data", strMap({{"k", "{}"}})}}, true);
  auto diags = configMap.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "POST /1.0/config_maps: the answer holds no identifier");
  EXPECT_EQ(d->id(), "");
}

TEST_F(AmbiguousWriteTest, ALostMapAnswerIsSettledByReadingTheAddress) {
  tf::Resource cloudIP = resourceKestraneCloudIP();
  const std::string group = "grp-web01";
  Data d(cloudIP, {}, {{"name", str("ip")}, {"target", str(group)}}, true);
  // Creating an address with a target takes two steps, the create and then the map. The pattern
  // matches only the second, so the address itself is made normally and its identifier is known
  // when the map's answer is lost.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1\\.0/cloud_ips/cip-[^/]+/map",
                             .status = 504,
                             .body = "{}",
                             .afterServing = true}));
  auto diags = cloudIP.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary << ": " << diags[0].detail;
  // The trailing slash limits the count to paths below an address, so the single match is the map,
  // sent once.
  EXPECT_EQ(requestsTo("POST", "/1.0/cloud_ips/").size(), 1u);
  EXPECT_EQ(d->getString("target"), group);

  // Not carried out: the read shows it, and the user is told.
  Data other(cloudIP, {}, {{"name", str("ip2")}, {"target", str(group)}}, true);
  // Without afterServing the address stays unmapped, so the read that settled the first case now
  // gives the opposite answer and the create must fail.
  ASSERT_TRUE(sim->addFault(
      {.method = "POST", .pathPattern = "/1\\.0/cloud_ips/cip-[^/]+/map", .status = 502, .body = "{}"}));
  diags = cloudIP.create(ctx, *other, meta);
  ASSERT_TRUE(diags.hasError());
  // The map is the last step of the create, so its error is looked for at the end of the
  // diagnostics.
  EXPECT_NE(diags.back().summary.find("The map of Cloud IP "), std::string::npos) << diags.back().summary;
  EXPECT_NE(diags.back().detail.find("A read of the object shows it has not taken effect."),
            std::string::npos)
      << diags.back().detail;
}

}  // namespace
}  // namespace kestrane
