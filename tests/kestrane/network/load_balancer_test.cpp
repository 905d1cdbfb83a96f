#include "kestrane/network/load_balancer.h"

#include <gtest/gtest.h>

#include "kestrane/digests.h"
#include "network_fixture.h"
#include "tests/kestrane/log_capture.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::boolean;
using testing::Data;
using testing::integer;
using testing::object;
using testing::str;
using testing::strSet;
using testing::tuple;

using State = std::map<std::string, tf::Value>;

constexpr const char* kCertificate =
    "-----BEGIN CERTIFICATE-----\nMIIBcertificate\n-----END CERTIFICATE-----\n";
constexpr const char* kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\nMIIEkeymaterial\n-----END PRIVATE KEY-----\n";

class LoadBalancerTest : public testing::NetworkFixture {
 protected:
  tf::Resource resource = resourceKestraneLoadBalancer();

  struct Listener {
    int in, out;
    std::string protocol;
    int timeout = 50000;
  };
  tf::Value listeners(const std::vector<Listener>& list) const {
    std::vector<tf::Value> entries;
    for (const auto& l : list)
      entries.push_back(object({{"in", integer(l.in)},
                                {"out", integer(l.out)},
                                {"protocol", str(l.protocol)},
                                {"timeout", integer(l.timeout)}}));
    return typed(resource, "listener", tuple(std::move(entries)));
  }
  tf::Value healthcheck(const std::string& type, int port) const {
    return typed(resource, "healthcheck", tuple({object({{"type", str(type)}, {"port", integer(port)}})}));
  }
  State config() const {
    return {{"listener", listeners({{80, 8080, "http"}, {443, 8443, "https"}})},
            {"healthcheck", healthcheck("http", 8080)},
            {"locked", boolean(false)}};
  }

  // Creates through the resource; the state as the framework would keep it.
  State created(State config) {
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    EXPECT_FALSE(diags.hasError()) << diags[0].summary;
    for (const auto& [key, a] : resource.schema) config[key] = d->get(key);
    config["id"] = str(d->id());
    sim->clearRequests();
    return config;
  }

  static State with(State s, const std::string& key, tf::Value v) {
    s[key] = std::move(v);
    return s;
  }
};

TEST_F(LoadBalancerTest, CreateSendsEveryAttributeWaitsThenAppliesTheLockState) {
  testing::LogCapture log;
  const std::string a = newServer(), b = newServer();
  sim->clearRequests();
  State c = config();
  c["name"] = str("web");
  c["nodes"] = strSet({a, b});
  c["policy"] = str("round-robin");
  c["certificate_pem"] = str(kCertificate);
  c["certificate_private_key"] = str(kPrivateKey);
  Data d(resource, {}, c, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  const std::string id = d->id();

  auto calls = this->calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "POST /1.0/load_balancers");
  EXPECT_EQ(calls[1], "GET /1.0/load_balancers/" + id);
  EXPECT_EQ(calls.back(), "PUT /1.0/load_balancers/" + id + "/unlock_resource");  // even when not locked
  auto posts = bodies("POST", "/1.0/load_balancers");
  ASSERT_EQ(posts.size(), 1u);
  json nodes = json::array();
  for (const auto& n : d->getStringList("nodes")) nodes.push_back({{"node", n}});
  const json expected = {
      {"name", "web"},
      {"nodes", nodes},
      {"policy", "round-robin"},
      {"listeners",
       {{{"protocol", "http"}, {"in", 80}, {"out", 8080}, {"timeout", 50000}},
        {{"protocol", "https"}, {"in", 443}, {"out", 8443}, {"timeout", 50000}}}},
      {"healthcheck", {{"type", "http"}, {"port", 8080}}},
      {"certificate_pem", kCertificate},
      {"certificate_private_key", "***"},  // sent; the simulator's log keeps it masked
  };
  EXPECT_EQ(posts[0], expected);
  EXPECT_EQ(d->getString("status"), "active");
  EXPECT_EQ(d->getString("healthcheck.0.request"), "/");  // the cloud's value, read back
  EXPECT_EQ(d->getStringList("nodes").size(), 2u);

  bool certificateLogged = false;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("keymaterial"), std::string::npos) << line;
    certificateLogged |= line.starts_with("[DEBUG] Load Balancer CertificatePem -----BEGIN CERTIFICATE-----");
  }
  EXPECT_TRUE(certificateLogged);
  EXPECT_TRUE(log.has("[INFO]] Creating Load Balancer"));
}

TEST_F(LoadBalancerTest, UpdateSendsWholeListsAndEmptiedDomainsAndNodes) {
  State state =
      created(with(with(config(), "domains", strSet({"a.example.com"})), "nodes", strSet({newServer()})));
  const std::string id = state["id"].asString();
  const std::string path = "/1.0/load_balancers/" + id;

  Data one(resource, state, with(state, "listener", listeners({{443, 8443, "https"}})), false);
  ASSERT_FALSE(resource.update(ctx, *one, meta).hasError());
  const json remaining = {{"protocol", "https"}, {"in", 443}, {"out", 8443}, {"timeout", 50000}};
  EXPECT_EQ(calls(), std::vector<std::string>{"PUT " + path});
  EXPECT_EQ(bodies("PUT", path), (std::vector{json{{"listeners", {remaining}}}}));
  ASSERT_EQ(one->get("listener").length(), 1u);
  EXPECT_EQ(one->getInt("listener.0.in"), 443);

  sim->clearRequests();
  Data noDomains(resource, state, with(state, "domains", strSet({})), false);
  ASSERT_FALSE(resource.update(ctx, *noDomains, meta).hasError());
  EXPECT_EQ(bodies("PUT", path), (std::vector{json{{"domains", json::array()}}}));
  EXPECT_TRUE(noDomains->getStringList("domains").empty());

  // An emptied node list is sent, and the balancer is left with none.
  ASSERT_FALSE(state["nodes"].elements().empty());
  sim->clearRequests();
  Data noNodes(resource, state, with(state, "nodes", strSet({})), false);
  ASSERT_FALSE(resource.update(ctx, *noNodes, meta).hasError());
  EXPECT_EQ(bodies("PUT", path), (std::vector{json{{"nodes", json::array()}}}));
  EXPECT_TRUE(noNodes->getStringList("nodes").empty());
  EXPECT_EQ(sim->object("load_balancers", id)->value("_nodes", json::array({"x"})), json::array());
}

TEST_F(LoadBalancerTest, TheWriteOnlyKeyIsSentAtCreateAndWhenItsVersionChanges) {
  State c = with(config(), "certificate_pem", str(kCertificate));
  c["certificate_private_key_wo"] = str(kPrivateKey);
  c["certificate_private_key_wo_version"] = integer(1);
  Data d(resource, {}, c, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  auto posts = bodies("POST", "/1.0/load_balancers");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].value("certificate_private_key", ""), "***");  // sent; masked in the log

  State state;
  for (const auto& [key, a] : resource.schema) state[key] = d->get(key);
  state["id"] = str(d->id());
  state["certificate_private_key_wo"] = tf::Value::null(tf::Type::string());  // never stored
  const std::string path = "/1.0/load_balancers/" + d->id();
  for (const auto& [version, sent] : {std::pair{1, false}, {2, true}}) {
    sim->clearRequests();
    State next = with(state, "name", str("renamed-" + std::to_string(version)));
    next["certificate_private_key_wo"] = str(kPrivateKey);
    next["certificate_private_key_wo_version"] = integer(version);
    Data update(resource, state, next, false);
    ASSERT_FALSE(resource.update(ctx, *update, meta).hasError());
    auto puts = bodies("PUT", path);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].contains("certificate_private_key"), sent) << puts[0].dump();
  }
}

TEST_F(LoadBalancerTest, ChangingOnlyLockedSendsAnEmptyUpdateThenTheLock) {
  State state = created(config());
  const std::string path = "/1.0/load_balancers/" + state["id"].asString();
  Data d(resource, state, with(state, "locked", boolean(true)), false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  EXPECT_EQ(calls(), (std::vector<std::string>{"PUT " + path, "PUT " + path + "/lock_resource"}));
  EXPECT_EQ(bodies("PUT", path), std::vector{json::object()});
  EXPECT_TRUE(d->getBool("locked"));
}

TEST_F(LoadBalancerTest, AHealthCheckTypeThatDoesNotParseStopsBeforeAnyRequest) {
  Data d(resource, {}, with(config(), "healthcheck", healthcheck("icmp", 80)), true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "icmp is not a valid healthchecktype.Enum");
  EXPECT_TRUE(sim->requests().empty());
  EXPECT_EQ(d->id(), "");
}

TEST_F(LoadBalancerTest, DeleteWaitsUntilDeleted) {
  State state = created(config());
  const std::string id = state["id"].asString();
  Data d(resource, state, state, false);
  ASSERT_FALSE(resource.remove(ctx, *d, meta).hasError());
  EXPECT_EQ(calls().front(), "DELETE /1.0/load_balancers/" + id);
  EXPECT_EQ(calls().back(), "GET /1.0/load_balancers/" + id);
  EXPECT_EQ(status("load_balancers", id), "deleted");
  EXPECT_EQ(d->id(), "");

  Data gone(resource, state, state, false);
  EXPECT_TRUE(resource.read(ctx, *gone, meta).empty());
  EXPECT_EQ(gone->id(), "");
}

TEST(LoadBalancerSchemaTest, ListenerHashTextAndCertificateDigests) {
  const tf::Resource r = resourceKestraneLoadBalancer();
  auto element = tf::Value::object({{"in", tf::Value::number(80)},
                                    {"protocol", tf::Value::string("HTTP")},
                                    {"proxy_protocol", tf::Value::null(tf::Type::string())},
                                    {"out", tf::Value::number(8080)},
                                    {"timeout", tf::Value::number(50000)}});
  EXPECT_EQ(r.schema.at("listener").setHash(element), hashcodeString("80-http--8080-50000-"));
  EXPECT_EQ(r.schema.at("listener").elemResource->schema.at("timeout").defaultValue,
            tf::Value::number(50000));
  for (const char* key : {"certificate_pem", "certificate_private_key"})
    EXPECT_EQ(r.schema.at(key).stateFunc(tf::Value::string(kPrivateKey)), userDataHashSum(kPrivateKey))
        << key;
  EXPECT_TRUE(r.schema.at("certificate_private_key").sensitive);
  EXPECT_EQ(r.schema.at("domains").conflictsWith,
            (std::vector<std::string>{"certificate_pem", "certificate_private_key"}));
}

}  // namespace
}  // namespace kestrane
