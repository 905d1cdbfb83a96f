/*
 * Runs the Cloud IP resource against the simulated API and checks both the requests it sends and
 * the state it writes. A target is not part of the create or update body: it is set and cleared by
 * separate map and unmap requests, each followed by a read that waits for the new status. Most
 * tests therefore build a state with `created`, change it with `with` or behind the resource's
 * back, run one operation and compare the ordered call list. The schema tests at the end need no
 * simulator.
 */
#include "kestrane/network/cloud_ip.h"

#include <gtest/gtest.h>

#include "api/cloud_ips.h"
#include "api/interfaces.h"
#include "kestrane/digests.h"
#include "network_fixture.h"
#include "tests/kestrane/log_capture.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::Data;
using testing::integer;
using testing::object;
using testing::str;
using testing::tuple;

using State = std::map<std::string, tf::Value>;

class CloudIPTest : public testing::NetworkFixture {
 protected:
  tf::Resource resource = resourceKestraneCloudIP();

  // Typed through the schema attribute, so the result can be compared directly with what `d->get`
  // returns, and an empty list still has the right element type.
  tf::Value translators(std::vector<std::tuple<int, int, std::string>> list) const {
    std::vector<tf::Value> entries;
    for (auto& [in, out, protocol] : list)
      entries.push_back(
          object({{"incoming", integer(in)}, {"outgoing", integer(out)}, {"protocol", str(protocol)}}));
    return typed(resource, "port_translator", tuple(std::move(entries)));
  }

  // Creates through the resource; the state as the framework would keep it.
  State created(const State& config) {
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << diags[0].summary;
    State state = config;
    // These are copied back because the resource may fill them in or change them; the rest of the
    // state is the configuration as given.
    for (const char* k : {"name", "target", "port_translator", "status", "reverse_dns"}) state[k] = d->get(k);
    state["id"] = str(d->id());
    // Drops the create's own requests, so a later `calls()` shows only what the test did next.
    sim->clearRequests();
    return state;
  }

  // Works on its own copy, so the same base state can serve as the prior state and as the source
  // of the planned one.
  static State with(State s, const std::string& key, tf::Value v) {
    s[key] = std::move(v);
    return s;
  }

  // Unmaps behind the resource's back.
  void unmapOutOfBand(const std::string& id) {
    // Goes straight to the API client, so the Terraform state still names the old target. Clearing
    // the requests keeps this unmap out of the call lists.
    ASSERT_TRUE(api::unMapCloudIP(*client->APIClient, ctx, id).has_value());
    sim->clearRequests();
  }
};

TEST_F(CloudIPTest, CreateWithATargetMapsThenWaits) {
  const std::string lb = newBalancer();
  // `newBalancer` sends requests of its own, which would otherwise precede the create in the call
  // list.
  sim->clearRequests();
  Data d(resource, {}, {{"target", str(lb)}}, true);
  ASSERT_FALSE(resource.create(ctx, *d, meta).hasError());
  const std::string id = d->id();
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /1.0/cloud_ips", "POST /1.0/cloud_ips/" + id + "/map",
                                               "GET /1.0/cloud_ips/" + id}));
  // The create body is an empty object even though a target is configured; the target travels only
  // in the map request's `destination`.
  EXPECT_EQ(bodies("POST", "/1.0/cloud_ips"), std::vector{json::object()});
  EXPECT_EQ(bodies("POST", "/1.0/cloud_ips/" + id + "/map"), (std::vector{json{{"destination", lb}}}));
  EXPECT_EQ(d->getString("target"), lb);
  EXPECT_EQ(d->getString("status"), "mapped");
}

TEST_F(CloudIPTest, AFailedMapAfterCreateKeepsTheAddressWithNoTarget) {
  const std::string lb = newBalancer();
  // The pattern needs a slash right before `map`, so it hits the map request and not an unmap.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = ".*/map",
                             .status = 422,
                             .body = R"({"error_name":"invalid","errors":["busy"]})"})
                  .has_value());
  Data d(resource, {}, {{"target", str(lb)}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Error assigning Cloud IP " + d->id() + " to target " + lb + ": invalid: busy");
  // The address was made before the map failed, so its id must be kept in the state; losing it
  // would leave an address that nobody manages.
  EXPECT_TRUE(sim->object("cloud_ips", d->id()).has_value());
  EXPECT_EQ(d->getString("target"), "");  // so the next plan maps it
}

TEST_F(CloudIPTest, CreateWithoutATargetSendsNoMapAndWaitsForNothing) {
  Data d(resource, {},
         {{"name", str("web")}, {"mode", str("nat")}, {"port_translator", translators({{80, 8080, "tcp"}})}},
         true);
  ASSERT_FALSE(resource.create(ctx, *d, meta).hasError());
  // No GET either: with nothing mapped there is no status to wait for.
  EXPECT_EQ(calls(), std::vector<std::string>{"POST /1.0/cloud_ips"});
  // The extra braces make `port_translators` an array with one object; without them the three
  // pairs would form the object itself.
  const json body = {{"name", "web"},
                     {"mode", "nat"},
                     {"port_translators", {{{"incoming", 80}, {"outgoing", 8080}, {"protocol", "tcp"}}}}};
  EXPECT_EQ(bodies("POST", "/1.0/cloud_ips"), std::vector{body});
  EXPECT_EQ(d->get("port_translator"), translators({{80, 8080, "tcp"}}));
  EXPECT_EQ(d->getString("target"), "");
  EXPECT_EQ(d->getString("status"), "unmapped");
}

// Moving a target takes five requests: unmap, a read until it is free, map, a read until it is
// mapped, then the PUT. Clearing it stops after the first wait and goes on to the PUT.
TEST_F(CloudIPTest, TargetChangesUnmapWaitMapWaitThenUpdate) {
  const std::string first = newBalancer(), second = newBalancer();
  State state = created({{"target", str(first)}});
  const std::string id = state["id"].asString();
  const std::string base = "/1.0/cloud_ips/" + id;

  Data remap(resource, state, with(state, "target", str(second)), false);
  ASSERT_FALSE(resource.update(ctx, *remap, meta).hasError());
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST " + base + "/unmap", "GET " + base,
                                               "POST " + base + "/map", "GET " + base, "PUT " + base}));
  EXPECT_EQ(bodies("POST", base + "/map"), (std::vector{json{{"destination", second}}}));
  // The target was the only change, so the PUT has nothing left to carry.
  EXPECT_EQ(bodies("PUT", base), std::vector{json::object()});
  EXPECT_EQ(remap->getString("target"), second);

  sim->clearRequests();
  // Brings the prior state in line with the remap above, so that the next step starts from
  // `second`.
  state["target"] = str(second);
  Data clear(resource, state, with(state, "target", tf::Value::null(tf::Type::string())), false);
  ASSERT_FALSE(resource.update(ctx, *clear, meta).hasError());
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST " + base + "/unmap", "GET " + base, "PUT " + base}));
  EXPECT_EQ(clear->getString("target"), "");
  EXPECT_EQ(status("cloud_ips", id), "unmapped");
}

TEST_F(CloudIPTest, RemovingEveryTranslatorClearsThem) {
  State state = created({{"port_translator", translators({{80, 8080, "tcp"}, {53, 5353, "udp"}})}});
  const std::string id = state["id"].asString();
  Data d(resource, state, with(state, "port_translator", translators({})), false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  // The empty array has to be sent explicitly. An absent key means "no change", as in the `{}`
  // sent after a remap, and would leave both translators in place.
  EXPECT_EQ(bodies("PUT", "/1.0/cloud_ips/" + id), (std::vector{json{{"port_translators", json::array()}}}));
  EXPECT_EQ(d->get("port_translator").length(), 0u);
  EXPECT_EQ(sim->object("cloud_ips", id)->at("port_translators"), json::array());
}

TEST_F(CloudIPTest, DeleteToleratesAnOutOfBandUnmapOnly) {
  testing::LogCapture log;
  const std::string lb = newBalancer();

  State gone = created({{"target", str(lb)}});
  const std::string id = gone["id"].asString();
  unmapOutOfBand(id);
  Data d(resource, gone, gone, false);
  EXPECT_FALSE(resource.remove(ctx, *d, meta).hasError());
  // An ordinary unmap would make the same three calls; the log line checked next shows that the
  // path for a mapping already gone was taken.
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /1.0/cloud_ips/" + id + "/unmap",
                                               "GET /1.0/cloud_ips/" + id, "DELETE /1.0/cloud_ips/" + id}));
  EXPECT_TRUE(log.has("[DEBUG] detached out of band"));
  EXPECT_FALSE(sim->object("cloud_ips", id).has_value());

  // Still mapped after a failed unmap: the address is kept.
  State mapped = created({{"target", str(lb)}});
  const std::string kept = mapped["id"].asString();
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = ".*/unmap",
                             .status = 500,
                             .body = R"({"error_name":"internal","errors":["boom"]})"})
                  .has_value());
  // The unmap fails and the address is still mapped, so the removal ends with the unmap's own
  // error and no DELETE.
  Data still(resource, mapped, mapped, false);
  auto diags = resource.remove(ctx, *still, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Error unmapping Cloud IP " + kept + ": internal: boom");
  // The DELETE from the first half does not count here, because `created` cleared the request list
  // since then.
  EXPECT_TRUE(requestsTo("DELETE", "/1.0/cloud_ips").empty());
  EXPECT_TRUE(sim->object("cloud_ips", kept).has_value());
}

TEST_F(CloudIPTest, ReadWritesTheTargetItFindsAndEmptyWhenUnmapped) {
  const std::string server = newServer();
  // A server is reached through one of its interfaces, so the target is the interface's ID and not
  // the server's.
  const std::string iface = api::getServer(*client->APIClient, ctx, server)->Interfaces.at(0).ID;
  State state = created({{"target", str(iface)}});
  const std::string id = state["id"].asString();

  Data mapped(resource, state, state, false);
  ASSERT_TRUE(resource.read(ctx, *mapped, meta).empty());
  EXPECT_EQ(mapped->getString("target"), iface);  // the interface, not its server

  unmapOutOfBand(id);
  Data unmapped(resource, state, state, false);
  ASSERT_TRUE(resource.read(ctx, *unmapped, meta).empty());
  EXPECT_EQ(unmapped->getString("target"), "");
  // An unmapped address still exists: only the target is emptied and the id stays.
  EXPECT_EQ(unmapped->id(), id);
}

// One matching kind is enough. If none matches, the messages of all four checks are reported
// together, in the order of the checks.
TEST(CloudIPSchemaTest, TargetAcceptsAnyOfFourKindsAndReportsEveryMessage) {
  const tf::Resource r = resourceKestraneCloudIP();
  const auto& validate = r.schema.at("target").validate;
  for (const char* ok : {"int-abcde", "lba-abcde", "dbs-abcde", "grp-abcde"})
    EXPECT_TRUE(validate(tf::Value::string(ok), "target").ok()) << ok;
  auto refused = validate(tf::Value::string("srv-abcde"), "target");
  EXPECT_EQ(refused.errors,
            (std::vector<std::string>{"invalid value for target (must by a valid server interface ID)",
                                      "invalid value for target (must be a valid load balancer ID)",
                                      "invalid value for target (must be a valid database server ID)",
                                      "invalid value for target (must be a valid server group ID)"}));
  // The mode is compared with case: "nat" is used in a create above, "NAT" is refused.
  EXPECT_FALSE(r.schema.at("mode").validate(tf::Value::string("NAT"), "mode").ok());
}

TEST(CloudIPSchemaTest, PortTranslatorHashText) {
  const tf::Resource r = resourceKestraneCloudIP();
  auto element = tf::Value::object({{"incoming", tf::Value::number(80)},
                                    {"outgoing", tf::Value::number(8080)},
                                    {"protocol", tf::Value::string("TCP")}});
  // The hashed text is incoming, protocol, outgoing, each followed by a dash. The protocol is put
  // in lower case first, so "TCP" and "tcp" give the same set element.
  EXPECT_EQ(r.schema.at("port_translator").setHash(element), hashcodeString("80-tcp-8080-"));
}

}  // namespace
}  // namespace kestrane
