// One table of container requests sent to the simulator's object store and to a real
// OpenStack Swift: every status code and every header the provider reads back must agree.

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "net/http.h"
#include "net/transport.h"
#include "tests/support/throwaway_swift.h"

namespace simcore {
namespace {

struct Step {
  std::string method;
  std::string path;  // under the account: "c", "c/obj", or a raw escaped name
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  // Containers whose HEAD answers are compared after the steps.
  std::vector<std::string> inspect;
};

Step put(std::string path, std::vector<std::pair<std::string, std::string>> h = {}) {
  return {"PUT", std::move(path), std::move(h), ""};
}
Step post(std::string path, std::vector<std::pair<std::string, std::string>> h) {
  return {"POST", std::move(path), std::move(h), ""};
}
Step head(std::string path) { return {"HEAD", std::move(path), {}, ""}; }
Step del(std::string path) { return {"DELETE", std::move(path), {}, ""}; }
Step upload(std::string path, std::string body) { return {"PUT", std::move(path), {}, std::move(body)}; }
// A GET of a listing ("" is the account), with its query.
Step list(std::string path, std::string query = "") {
  return {"GET", path + (query.empty() ? "" : "?" + query), {}, ""};
}

std::vector<std::pair<std::string, std::string>> manyMeta(int n, const std::string& prefix = "k") {
  std::vector<std::pair<std::string, std::string>> h;
  for (int i = 0; i < n; ++i) h.emplace_back("X-Container-Meta-" + prefix + std::to_string(i), "v");
  return h;
}

// Two things the simulator's HTTP library does to headers keep them out of this table:
// it percent-decodes every header value on arrival (the store encodes metadata values
// again in the path-segment form, so encoded values round-trip but a raw "a,b c" comes
// back as "a%2Cb%20c"), and it drops header fields with an empty value (Swift treats
// "X-Container-Meta-B:" or "X-Container-Read:" as a removal; the simulator never sees it).
std::vector<Case> cases() {
  const std::string name256(256, 'n');
  std::string utf8x256;
  for (int i = 0; i < 256; ++i) utf8x256 += "%E2%82%AC";  // the euro sign, three bytes
  const std::string bigValue(400, 'v');
  return {
      {"create twice", {put("twice"), put("twice"), head("twice")}, {"twice"}},
      {"head and post of a missing container",
       {head("absent"), post("absent", {{"X-Container-Meta-A", "b"}})},
       {}},
      {"metadata and access lists",
       {put("acl"), post("acl", {{"X-Container-Meta-Colour", "blue%20sky"},
                                 {"X-Container-Meta-Path", "a%2Fb%3Bc"},
                                 {"X-Container-Read", ".r:*,.rlistings"},
                                 {"X-Container-Write", "acc-43ks4:cli-dw8vk,acc-43ks4:*"}})},
       {"acl"}},
      {"metadata key case",
       {put("keys", {{"X-Container-Meta-CamelCase", "1"}, {"X-Container-Meta-web-index", "2"}})},
       {"keys"}},
      {"removal forms",
       {put("rm", {{"X-Container-Meta-A", "1"},
                   {"X-Container-Meta-B", "2"},
                   {"X-Container-Meta-C", "3"},
                   {"X-Container-Read", "acc-43ks4:*"},
                   {"X-Container-Write", "acc-43ks4:*"},
                   {"X-Container-Sync-To", "//kestrane/coffra/acc-43ks4/rm-copy"},
                   {"X-Container-Sync-Key", "sync-key"}}),
        post("rm", {{"X-Remove-Container-Meta-A", "remove"},
                    {"X-Remove-Container-Meta-Never", "remove"},
                    {"X-Remove-Container-Read", "yup"},
                    {"X-Remove-Container-Write", "x"},
                    {"X-Remove-Container-Sync-To", "yup"},
                    {"X-Remove-Container-Sync-Key", "yup"}}),
        post("rm", {{"X-Remove-Container-Meta-C", "remove"}, {"X-Container-Meta-C", "kept"}})},
       {"rm"}},
      {"versions location set and cleared",
       {put("ver", {{"X-Versions-Location", "ver-old"}}), head("ver"),
        post("ver", {{"X-Remove-Versions-Location", "yup"}})},
       {"ver"}},
      {"history location, then versions",
       {put("hist", {{"X-History-Location", "hist-old"}}), post("hist", {{"X-Versions-Location", "hist-v"}})},
       {"hist"}},
      {"history location cleared",
       {put("hc", {{"X-History-Location", "h"}}), post("hc", {{"X-Remove-History-Location", "yup"}})},
       {"hc"}},
      {"both locations at once",
       {put("both", {{"X-Versions-Location", "a"}, {"X-History-Location", "b"}}), put("both"),
        post("both", {{"X-Versions-Location", "a"}, {"X-History-Location", "b"}})},
       {"both"}},
      {"location holding a slash", {put("slash", {{"X-Versions-Location", "a/b"}})}, {"slash"}},
      {"sync to a realm with and without a key",
       {put("s1",
            {{"X-Container-Sync-To", "//kestrane/coffra/acc-43ks4/s1-copy"}, {"X-Container-Sync-Key", "k1"}}),
        put("s2", {{"X-Container-Sync-To", "//kestrane/coffra/acc-43ks4/s2-copy"}}),
        post("s1", {{"X-Container-Sync-To", "//kestrane/coffra/acc-43ks4/s1-other"},
                    {"X-Container-Sync-Key", "k2"}})},
       {"s1", "s2"}},
      {"sync to a loopback URL",
       {put("s3", {{"X-Container-Sync-To", "http://127.0.0.1:1/v1/acc-43ks4/s3-copy"}})},
       {"s3"}},
      {"bad sync targets",
       {put("s4", {{"X-Container-Sync-To", "//nowhere/coffra/a/c"}}),
        put("s4", {{"X-Container-Sync-To", "//kestrane/elsewhere/a/c"}}),
        put("s4", {{"X-Container-Sync-To", "//kestrane/coffra/a"}}),
        put("s4", {{"X-Container-Sync-To", "ftp://127.0.0.1/v1/a/c"}}),
        put("s4", {{"X-Container-Sync-To", "http://127.0.0.1"}}),
        put("s4", {{"X-Container-Sync-To", "http://127.0.0.1/v1/a/c?x=1"}}),
        put("s4", {{"X-Container-Sync-To", "https://example.com/v1/a/c"}})},
       {"s4"}},
      {"storage policy fixed at creation",
       {put("rr", {{"X-Storage-Policy", "Reduced-Redundancy"}}),
        put("rr", {{"X-Storage-Policy", "reduced-redundancy"}}), put("rr"),
        put("rr", {{"X-Storage-Policy", "Policy-0"}}), post("rr", {{"X-Storage-Policy", "Policy-0"}}),
        put("gold", {{"X-Storage-Policy", "Gold"}}), put("lower", {{"X-Storage-Policy", "policy-0"}})},
       {"rr", "gold", "lower"}},
      {"delete empty, non-empty and missing",
       {put("d1"), del("d1"), del("d1"), put("d2"), upload("d2/obj", "hello"),
        upload("d2/dir/b.txt", "world!"), head("d2"), del("d2"), del("d2/obj"), del("d2/obj"),
        del("d2/dir/b.txt"), del("d2"), del("never")},
       {"d1", "d2"}},
      {"container names",
       {put(name256), put(name256 + "n"), put(utf8x256), put("nul%00x"), put("bad%FFutf8"), put("a%2Fb")},
       {name256, utf8x256}},
      {"object listings with paging markers",
       {put("ls"),
        upload("ls/a", "1"),
        upload("ls/b/1", "22"),
        upload("ls/b/2", "333"),
        upload("ls/c", ""),
        list("ls"),
        list("ls", "format=json"),
        list("ls", "limit=2"),
        list("ls", "marker=b/1"),
        list("ls", "marker=c"),
        list("ls", "end_marker=b/2"),
        list("ls", "prefix=b/"),
        list("ls", "delimiter=/"),
        list("ls", "delimiter=/&marker=b/"),
        list("ls", "format=json&delimiter=/"),
        list("ls", "limit=10001"),
        put("empty"),
        list("empty"),
        list("empty", "format=json"),
        list("absent")},
       {"ls", "empty"}},
      {"metadata past the limits",
       {put("m1", manyMeta(90)), post("m1", {{"X-Container-Meta-One-Too-Many", "x"}}),
        put("m2", manyMeta(91)), put("m3", {{"X-Container-Meta-" + std::string(128, 'k'), "v"}}),
        put("m4", {{"X-Container-Meta-" + std::string(129, 'k'), "v"}}),
        put("m5", {{"X-Container-Meta-Big", std::string(256, 'v')}}),
        put("m6", {{"X-Container-Meta-Big", std::string(257, 'v')}}),
        put("m7", {{"X-Container-Meta-A", bigValue},
                   {"X-Container-Meta-B", bigValue},
                   {"X-Container-Meta-C", bigValue},
                   {"X-Container-Meta-D", bigValue},
                   {"X-Container-Meta-E", bigValue},
                   {"X-Container-Meta-F", bigValue},
                   {"X-Container-Meta-G", bigValue},
                   {"X-Container-Meta-H", bigValue},
                   {"X-Container-Meta-I", bigValue},
                   {"X-Container-Meta-J", bigValue},
                   {"X-Container-Meta-K", bigValue}})},
       {"m1", "m2", "m3", "m4", "m5", "m6", "m7"}},
      {"account listings",
       {list(""), list("", "limit=3"), list("", "marker=m5&limit=4"), list("", "prefix=s&format=json")},
       {}},
  };
}

// Listing bodies without what differs by nature: modification times, and the account's
// per-container figures, which a real Swift updates only later (its updater daemon).
std::string comparableBody(const Step& step, const std::string& body) {
  if (step.method != "GET") return "";
  auto json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return body;
  for (auto& entry : json) {
    entry.erase("last_modified");
    if (step.path.empty() || step.path.starts_with("?")) {
      entry.erase("count");
      entry.erase("bytes");
    }
  }
  return json.dump();
}

// What the provider (and a user's `swift stat`) reads from a HEAD answer.
struct Observed {
  int status = 0;
  std::map<std::string, std::string> fields;

  bool operator==(const Observed&) const = default;
};

void PrintTo(const Observed& o, std::ostream* os) {
  *os << "status " << o.status;
  for (const auto& [k, v] : o.fields)
    *os << "\n  " << k << ": " << (v.size() > 80 ? v.substr(0, 80) + "..." : v);
}

constexpr std::array kCompared = {
    "X-Container-Read",     "X-Container-Write",        "X-Container-Sync-To",
    "X-Container-Sync-Key", "X-Versions-Location",      "X-History-Location",
    "X-Storage-Policy",     "X-Container-Object-Count", "X-Container-Bytes-Used"};

Observed observe(const net::HttpResponse& r) {
  Observed o;
  o.status = r.status;
  for (const auto* name : kCompared)
    if (r.headers.has(name)) o.fields[name] = r.headers.get(name);
  for (const auto& [name, value] : r.headers.entries()) {
    if (name.size() > 17 && net::equalsIgnoreCase(name.substr(0, 17), "X-Container-Meta-"))
      o.fields[name] = value;
  }
  // Values differ between stores; their presence and shape do not.
  static const std::regex timestamp("^[0-9]{10}\\.[0-9]{5}$");
  if (r.headers.has("X-Timestamp"))
    o.fields["X-Timestamp"] =
        std::regex_match(r.headers.get("X-Timestamp"), timestamp) ? "well-formed" : "malformed";
  o.fields["X-Trans-Id"] = r.headers.has("X-Trans-Id") ? "present" : "absent";
  return o;
}

class Store {
 public:
  Store(std::string storageURL, std::string token) : base_(std::move(storageURL)), token_(std::move(token)) {}

  kx::Result<net::HttpResponse> send(const Step& step) const {
    net::HttpRequest req;
    req.method = step.method;
    req.url = base_ + (step.path.empty() || step.path.starts_with("?") ? "" : "/") + step.path;
    req.headers.set("X-Auth-Token", token_);
    for (const auto& [k, v] : step.headers) req.headers.add(k, v);
    req.body = step.body;
    if (step.method == "PUT" || step.method == "POST")
      req.headers.set("Content-Length", std::to_string(step.body.size()));
    return http_->send(kx::Context::background(), req);
  }

 private:
  std::shared_ptr<const net::HttpClient> http_ = net::newTransport();
  std::string base_;
  std::string token_;
};

class ObjectStoreDifferentialTest : public CoreTest {
 protected:
  void SetUp() override {
    KX_START_SWIFT(swift_);
    CoreTest::SetUp();
  }
  std::unique_ptr<kxtest::ThrowawaySwift> swift_;
};

TEST_F(ObjectStoreDifferentialTest, ContainerRequestsAnswerAsSwiftDoes) {
  std::string token = clientToken();
  Store simulator(sim_->storageURL() + "v1/acc-43ks4", token);
  Store swift(swift_->storageURL("acc-43ks4"), token);

  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n) + ": " + step.method + " " + step.path.substr(0, 40));
      auto fromSim = simulator.send(step);
      auto fromSwift = swift.send(step);
      ASSERT_TRUE(fromSim && fromSwift);
      EXPECT_EQ(fromSim->status, fromSwift->status) << "simulator body: " << fromSim->body.substr(0, 200)
                                                    << "\nSwift body: " << fromSwift->body.substr(0, 200);
      EXPECT_EQ(comparableBody(step, fromSim->body), comparableBody(step, fromSwift->body));
    }
    for (const std::string& name : c.inspect) {
      SCOPED_TRACE("HEAD " + name.substr(0, 40));
      auto fromSim = simulator.send(head(name));
      auto fromSwift = swift.send(head(name));
      ASSERT_TRUE(fromSim && fromSwift);
      Observed a = observe(*fromSim), b = observe(*fromSwift);
      EXPECT_EQ(a, b) << "(simulator first, Swift second)";
    }
  }
}

}  // namespace
}  // namespace simcore
