#include "net/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/net/fake_http.h"
#include "tests/net/loopback_server.h"

namespace {

using testing_support::LoopbackServer;

TEST(TransportTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  LoopbackServer srv;
  std::string seenBody, seenType, seenConnection;
  srv.server.Put("/things/1", [&](const httplib::Request& req, httplib::Response& res) {
    seenBody = req.body;
    seenType = req.get_header_value("Content-Type");
    seenConnection = req.get_header_value("Connection");
    res.status = 201;
    res.set_header("X-Answer", "42");
    res.set_content(R"({"ok":true})", "application/json");
  });
  srv.start();

  auto req = testing_support::request("PUT", srv.url("/things/1"), "{\"a\":1}\n");
  req.headers.set("Content-Type", "application/json");
  auto resp = net::defaultTransport()->send(kx::Context::background(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->statusText, "201 Created");
  EXPECT_EQ(resp->headers.get("x-answer"), "42");
  EXPECT_EQ(resp->body, R"({"ok":true})");
  EXPECT_EQ(resp->url, srv.url("/things/1"));
  EXPECT_EQ(seenBody, "{\"a\":1}\n");
  EXPECT_EQ(seenType, "application/json");
  // A connection per request: the client asks the server to close it.
  EXPECT_EQ(seenConnection, "close");
}

// Configured text ends up in header fields (container ACLs, sync targets): a line break in
// one must not smuggle in a field of its own.
TEST(TransportTest, HeaderFieldsWithLineBreaksAreRefusedUnsent) {
  LoopbackServer srv;
  std::atomic<int> received = 0;
  srv.server.Get("/h", [&](const httplib::Request&, httplib::Response& res) {
    ++received;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  const std::pair<std::string, std::string> fields[] = {
      {"X-Container-Read", ".r:*\r\nX-Container-Write: evil"},
      {"X-Container-Read", std::string("a\0b", 3)},
      {"X-Bad\nName", "v"},
      {"X-Bad:Name", "v"},
  };
  for (const auto& [name, value] : fields) {
    auto req = testing_support::request("GET", srv.url("/h"));
    req.headers.set(name, value);
    auto resp = net::defaultTransport()->send(kx::Context::background(), req);
    ASSERT_FALSE(resp) << name;
    EXPECT_NE(resp.error().message().find("invalid header field"), std::string::npos)
        << resp.error().message();
  }
  EXPECT_EQ(received, 0);
}

TEST(TransportTest, FollowsRedirectsAndReportsTheFinalURL) {
  LoopbackServer srv;
  std::string finalMethod;
  srv.server.Post("/old",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 303); });
  srv.server.Get("/new", [&](const httplib::Request& req, httplib::Response& res) {
    finalMethod = req.method;
    res.set_content("moved", "text/plain");
  });
  srv.start();
  auto resp = net::defaultTransport()->send(kx::Context::background(),
                                            testing_support::request("POST", srv.url("/old"), "x"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "moved");
  EXPECT_EQ(resp->url, srv.url("/new"));
  EXPECT_EQ(finalMethod, "GET");
}

TEST(TransportTest, CancellingTheContextEndsAHangingRequest) {
  LoopbackServer srv;
  std::atomic<bool> release{false};
  srv.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    res.set_content("late", "text/plain");
  });
  srv.start();

  auto ctx = kx::Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ctx.cancel();
  });
  auto resp = net::defaultTransport()->send(ctx, testing_support::request("GET", srv.url("/slow")));
  canceller.join();
  release = true;
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Get \"" + srv.url("/slow") + "\": context canceled");
}

TEST(TransportTest, ConnectionFailureIsATransportError) {
  LoopbackServer srv;
  srv.start();
  std::string url = srv.url("/");
  srv.server.stop();
  auto resp = net::defaultTransport()->send(kx::Context::background(), testing_support::request("GET", url));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().message().starts_with("Get \"" + url + "\": ")) << resp.error().message();
  // Nothing left: even a POST may be sent again.
  auto* noAnswer = resp.error().find<net::NoAnswerError>();
  ASSERT_NE(noAnswer, nullptr);
  EXPECT_FALSE(noAnswer->requestSent);
  EXPECT_TRUE(kx::isTransient(resp.error()));
}

// A connection that broke after the request went out, and a server that stays silent past
// the idle limit, both end without an answer, the request possibly seen.
TEST(TransportTest, BrokenAndSilentConnectionsFailAsSent) {
  LoopbackServer srv;
  std::atomic<bool> release{false};
  srv.server.Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.set_content("late", "text/plain");
  });
  srv.server.Post("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  srv.start();

  net::TransportOptions options;
  options.idleTimeout = std::chrono::seconds(1);
  auto transport = net::newTransport(options);
  auto silent =
      transport->send(kx::Context::background(), testing_support::request("POST", srv.url("/silent"), "{}"));
  release = true;
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(), "Post \"" + srv.url("/silent") + "\": no answer received for 1s");

  auto broken =
      transport->send(kx::Context::background(), testing_support::request("POST", srv.url("/broken"), "{}"));
  ASSERT_FALSE(broken);
  for (const auto* err : {&silent.error(), &broken.error()}) {
    auto* noAnswer = err->find<net::NoAnswerError>();
    ASSERT_NE(noAnswer, nullptr) << err->message();
    EXPECT_TRUE(noAnswer->requestSent) << err->message();
  }
}

TEST(TransportTest, OversizedBodiesAndHeaderBlocksFailAndLimitedReadsKeepTheirStart) {
  LoopbackServer srv;
  srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(200000, 'x'), "text/plain");
  });
  // As many metadata fields as an object store allows, and then some.
  srv.server.Get("/many", [](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 200; ++i) res.set_header("X-Container-Meta-F" + std::to_string(i), "value");
    res.set_content("ok", "text/plain");
  });
  srv.start();

  net::TransportOptions options;
  options.maxResponseBody = 1000;
  auto small = net::newTransport(options);
  auto resp = small->send(kx::Context::background(), testing_support::request("GET", srv.url("/big")));
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().message().find("response body larger than 1000 bytes"), std::string::npos);

  auto limitedHeaders = [&](std::size_t bytes, std::size_t fields) {
    net::TransportOptions o;
    o.maxResponseHeaderBytes = bytes;
    o.maxResponseHeaders = fields;
    return net::newTransport(o)->send(kx::Context::background(),
                                      testing_support::request("GET", srv.url("/many")));
  };
  EXPECT_TRUE(limitedHeaders(1 << 20, 1000));
  for (auto [bytes, fields] : {std::pair<std::size_t, std::size_t>{1 << 20, 100}, {4000, 1000}}) {
    auto refused = limitedHeaders(bytes, fields);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("response headers larger than"), std::string::npos)
        << refused.error().message();
  }

  auto limited = testing_support::request("GET", srv.url("/big"));
  limited.bodyLimit = 100;
  auto cut = net::defaultTransport()->send(kx::Context::background(), limited);
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->body, std::string(100, 'x'));
}

}  // namespace
