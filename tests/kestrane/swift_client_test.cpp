/*
 * Drives SwiftClient over real HTTP against an in-process server that logs requests and accepts
 * only the token "fresh". A test picks the client's first token and what the renewal callback
 * hands back, then compares the client's result with the server's log and the renewal count. A 401
 * leads to one renewal and one repeat, a 404 and other bad statuses come back as separate error
 * types, and a bad container name is turned down before anything is sent.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "net/swift.h"
#include "net/transport.h"

namespace net {
namespace {

// A minimal object store: one container "box"; "stale" is refused as an expired token.
class FakeStore {
 public:
  FakeStore() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      // httplib runs handlers on its own worker threads, so writes to seen and lastMeta are
      // serialized here.
      std::lock_guard lock(mu);
      // Logged ahead of the token and path checks, so refused requests show up too: a stale try
      // and its repeat make two entries.
      seen.push_back(req.method + " " + req.path + " " + req.get_header_value("X-Auth-Token"));
      if (req.get_header_value("X-Auth-Token") != "fresh") {
        res.status = 401;
        return;
      }
      if (req.path != "/v1/acc-1/box") {
        res.status = 404;
        return;
      }
      if (req.method == "HEAD") {
        res.set_header("X-Container-Object-Count", "3");
        res.set_header("X-Container-Meta-Owner", req.get_header_value("X-Test-Echo"));
      }
      // Overwritten by each request that gets this far; one without the header resets it to "", so
      // a test has to read it right after the call it cares about.
      lastMeta = req.get_header_value("X-Container-Meta-Owner");
      // PUT gives 201 and the other methods 204, except that conflict turns a DELETE into 409, a
      // failure that is neither a refused token nor a missing container.
      res.status = req.method == "PUT" ? 201 : (req.method == "DELETE" && conflict ? 409 : 204);
    };
    server.Put(".*", handle);
    server.Post(".*", handle);
    server.Delete(".*", handle);
    server.Get(".*", handle);  // httplib serves HEAD through the GET handler
    // Binding before the thread starts means the port is known by the time endpoint() is called,
    // and letting the system choose it avoids clashes between parallel runs.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~FakeStore() {
    // stop() makes listen_after_bind return, which lets join finish; destroying a thread that is
    // still joinable would terminate the process.
    server.stop();
    thread.join();
  }
  // Ends in a slash, and the container name is expected straight after it, as in
  // ".../v1/acc-1/box".
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1/acc-1/"; }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mu;
  std::vector<std::string> seen;
  std::string lastMeta;
  bool conflict = false;
};

// The callback holds renewals by reference, so the counter must outlive the client; renewed is
// copied into it. An empty renewed makes the renewal itself fail.
SwiftClient clientWith(const FakeStore& store, std::string token, std::atomic<int>& renewals,
                       std::string renewed = "fresh") {
  return SwiftClient(newTransport(), store.endpoint(), std::move(token),
                     [&renewals, renewed](const kx::Context&, const std::string&) -> kx::Result<std::string> {
                       // Counted before the outcome is decided, so a failed renewal counts as
                       // well.
                       ++renewals;
                       if (renewed.empty()) return std::unexpected(kx::Error("token endpoint down"));
                       return renewed;
                     });
}

TEST(SwiftClientTest, ContainerRequestsCarryTokenAndHeaders) {
  FakeStore store;
  std::atomic<int> renewals = 0;
  auto client = clientWith(store, "fresh", renewals);
  auto ctx = kx::Context::background();

  Headers meta;
  meta.set("X-Container-Meta-Owner", "ops");
  ASSERT_TRUE(client.createContainer(ctx, "box", meta).has_value());
  EXPECT_EQ(store.lastMeta, "ops");
  ASSERT_TRUE(client.updateContainer(ctx, "box", meta).has_value());
  auto headers = client.getContainer(ctx, "box");
  ASSERT_TRUE(headers.has_value()) << headers.error().message();
  // Asked for in lower case though the server sent mixed case: header lookup has to ignore case.
  EXPECT_EQ(headers->get("x-container-object-count"), "3");
  ASSERT_TRUE(client.deleteContainer(ctx, "box").has_value());

  // Comparing the whole log also catches extra or repeated requests, not only wrong ones.
  EXPECT_EQ(store.seen, (std::vector<std::string>{"PUT /v1/acc-1/box fresh", "POST /v1/acc-1/box fresh",
                                                  "HEAD /v1/acc-1/box fresh", "DELETE /v1/acc-1/box fresh"}));
  EXPECT_EQ(renewals, 0);
}

TEST(SwiftClientTest, RenewsTokenOnceOn401AndRepeats) {
  FakeStore store;
  std::atomic<int> renewals = 0;
  auto client = clientWith(store, "stale", renewals);
  auto ctx = kx::Context::background();
  ASSERT_TRUE(client.getContainer(ctx, "box").has_value());
  // The renewed token is kept for later requests.
  ASSERT_TRUE(client.getContainer(ctx, "box").has_value());
  EXPECT_EQ(renewals, 1);
  // The first call takes two entries, the refused try and its repeat with the new token; the
  // second call goes out with "fresh" at once.
  EXPECT_EQ(store.seen, (std::vector<std::string>{"HEAD /v1/acc-1/box stale", "HEAD /v1/acc-1/box fresh",
                                                  "HEAD /v1/acc-1/box fresh"}));
}

TEST(SwiftClientTest, FailsWhenRenewalFailsOrStillRefused) {
  FakeStore store;
  auto ctx = kx::Context::background();
  {
    std::atomic<int> renewals = 0;
    auto client = clientWith(store, "stale", renewals, "");
    auto r = client.getContainer(ctx, "box");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find("token endpoint down"), std::string::npos);
  }
  {
    std::atomic<int> renewals = 0;
    // Here the renewal succeeds but the server refuses the new token too, so the second 401 has to
    // surface as an error instead of starting another renewal.
    auto client = clientWith(store, "stale", renewals, "also-stale");
    auto r = client.getContainer(ctx, "box");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(renewals, 1);  // one renewal per request, no loop
    auto* unexpected = r.error().find<SwiftUnexpectedResponseError>();
    ASSERT_NE(unexpected, nullptr);
    EXPECT_EQ(unexpected->status(), 401);
  }
}

TEST(SwiftClientTest, NotFoundAndOtherFailuresAreTyped) {
  FakeStore store;
  std::atomic<int> renewals = 0;
  auto client = clientWith(store, "fresh", renewals);
  auto ctx = kx::Context::background();

  auto missing = client.getContainer(ctx, "other");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find<SwiftNotFoundError>(), nullptr);
  EXPECT_EQ(missing.error().message(), "Resource not found: HEAD " + store.endpoint() + "other");

  store.conflict = true;
  auto busy = client.deleteContainer(ctx, "box");
  ASSERT_FALSE(busy.has_value());
  // A conflict must not pass for a missing container, since a caller may treat not-found as
  // already deleted.
  EXPECT_EQ(busy.error().find<SwiftNotFoundError>(), nullptr);
  ASSERT_NE(busy.error().find<SwiftUnexpectedResponseError>(), nullptr);
  EXPECT_EQ(busy.error().find<SwiftUnexpectedResponseError>()->status(), 409);
}

TEST(SwiftClientTest, EscapesContainerNames) {
  FakeStore store;
  std::atomic<int> renewals = 0;
  auto client = clientWith(store, "fresh", renewals);
  (void)client.getContainer(kx::Context::background(), "a b?c");
  ASSERT_EQ(store.seen.size(), 1u);
  // Sent unescaped, the "?" would start a query and the server would log only the path up to "a
  // b".
  EXPECT_EQ(store.seen[0], "HEAD /v1/acc-1/a b?c fresh");  // httplib decodes the escaped path
}

TEST(SwiftClientTest, RefusesNamesSwiftWouldRefuseBeforeAnyRequest) {
  FakeStore store;
  std::atomic<int> renewals = 0;
  auto client = clientWith(store, "fresh", renewals);
  const std::string euro = "\xE2\x82\xAC";
  std::string euros256;
  // 256 characters but 768 bytes, so a limit counted in bytes would wrongly refuse this name.
  for (int i = 0; i < 256; ++i) euros256 += euro;
  struct Case {
    std::string name;
    bool valid;
  };
  // The lengths sit on both sides of the limit: 256 passes and 257 fails. The name with a NUL
  // gives its length explicitly, because a plain literal would end at the NUL and leave the valid
  // name "nul".
  for (const auto& c : std::vector<Case>{{"", false},
                                         {"a/b", false},
                                         {std::string(256, 'n'), true},
                                         {std::string(257, 'n'), false},
                                         {euros256, true},  // characters are counted, not bytes
                                         {euros256 + "n", false},
                                         {std::string("nul\0x", 5), false},
                                         {"bad\xFFutf8", false},
                                         {"\xC0\xAF", false},  // an overlong "/"
                                         {".", false},
                                         {"..", false},
                                         {"...", true}}) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(validContainerName(c.name).has_value(), c.valid);
  }
  auto refused = client.createContainer(kx::Context::background(), "a/b", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), R"(container name "a/b" holds a "/")");
  // An empty log shows the name was refused locally, not by the server.
  EXPECT_TRUE(store.seen.empty());
}

}  // namespace
}  // namespace net
