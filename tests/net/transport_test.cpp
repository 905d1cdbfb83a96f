#include "net/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/answer_memory.h"
#include "common/limits.h"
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

// Redirects stay within the request's origin: another port of the same host is another
// origin, and neither the body nor the credential header may reach it.
TEST(TransportTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
  LoopbackServer elsewhere;
  std::atomic<int> reachedElsewhere = 0;
  elsewhere.server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    ++reachedElsewhere;
    res.set_content("stolen", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  elsewhere.start();

  LoopbackServer srv;
  std::mutex mu;
  std::vector<std::string> arrived;  // "METHOD path body" at the final handler
  auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/new") {
      std::lock_guard lock(mu);
      arrived.push_back(req.method + " " + req.path + " " + req.body);
      res.set_content("moved", "text/plain");
      return;
    }
    const std::string to = req.get_param_value("to");
    res.set_redirect(to == "here" ? "/new" : elsewhere.url("/new"), std::stoi(req.get_param_value("status")));
  };
  srv.server.Get(".*", handler).Post(".*", handler).Put(".*", handler);
  srv.start();

  struct Case {
    std::string method;
    int status;
    std::string to;
    std::string arrives;  // empty: refused, with `refusal` in the error
    std::string refusal;
  };
  const Case cases[] = {
      {"GET", 302, "here", "GET /new ", ""},
      {"HEAD", 301, "here", "HEAD /new ", ""},
      {"POST", 307, "here", "POST /new secret-body", ""},
      {"PUT", 308, "here", "PUT /new secret-body", ""},
      {"POST", 303, "here", "", "it would repeat the POST as a GET"},
      {"PUT", 302, "here", "", "it would repeat the PUT as a GET"},
      {"GET", 302, "elsewhere", "", "only a redirect to the same scheme, host and port is followed"},
      {"POST", 307, "elsewhere", "", "only a redirect to the same scheme, host and port is followed"},
      {"PUT", 308, "elsewhere", "", "only a redirect to the same scheme, host and port is followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status) + " " + c.to);
    {
      std::lock_guard lock(mu);
      arrived.clear();
    }
    const std::string url = srv.url("/old?status=" + std::to_string(c.status) + "&to=" + c.to);
    auto req =
        testing_support::request(c.method, url, c.method == "GET" || c.method == "HEAD" ? "" : "secret-body");
    req.headers.set("X-Auth-Token", "secret-token");
    auto resp = net::defaultTransport()->send(kx::Context::background(), req);
    std::lock_guard lock(mu);
    if (c.arrives.empty()) {
      ASSERT_FALSE(resp);
      const std::string target = c.to == "here" ? srv.url("/new") : elsewhere.url("/new");
      EXPECT_EQ(resp.error().message(), net::describeRequest(req) + ": redirect" +
                                            (c.to == "here" ? " " + std::to_string(c.status) : "") +
                                            " to \"" + target + "\" refused: " + c.refusal);
      EXPECT_TRUE(arrived.empty());
      continue;
    }
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->url, srv.url("/new"));
    EXPECT_EQ(arrived, std::vector<std::string>{c.arrives});
  }
  EXPECT_EQ(reachedElsewhere, 0);
}

// With reuse on, reads share kept connections, and each write has a connection of its own
// that nothing else uses; with it off (the default) every request has its own.
TEST(TransportTest, OnlyReadsReuseConnectionsAndOnlyWhenAsked) {
  LoopbackServer srv;
  std::mutex mu;
  std::vector<std::pair<std::string, int>> seen;  // method and the client's port
  auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.emplace_back(req.method, req.remote_port);
    res.set_content("{}", "application/json");
  };
  srv.server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  // Kept connections hold a server thread each until this passes, also when it stops.
  srv.server.set_keep_alive_timeout(1);
  srv.start();

  const char* methods[] = {"GET", "GET", "POST", "GET", "HEAD", "PUT", "GET", "DELETE", "GET"};
  for (bool keepAlive : {true, false}) {
    SCOPED_TRACE(keepAlive ? "keep-alive" : "default");
    {
      std::lock_guard lock(mu);
      seen.clear();
    }
    net::TransportOptions options;
    options.keepAlive = keepAlive;
    auto transport = net::newTransport(options);
    for (const char* m : methods) {
      auto resp =
          transport->send(kx::Context::background(),
                          testing_support::request(m, srv.url("/x"), std::string(m) == "GET" ? "" : "{}"));
      ASSERT_TRUE(resp) << resp.error().message();
    }
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), std::size(methods));
    std::map<int, std::vector<std::string>> byConnection;
    for (const auto& [method, port] : seen) byConnection[port].push_back(method);
    for (const auto& [port, ms] : byConnection) {
      const bool write = ms.front() == "POST" || ms.front() == "PUT" || ms.front() == "DELETE";
      if (write || !keepAlive) {
        EXPECT_EQ(ms.size(), 1u) << ms.front() << " shares its connection";
      }
    }
    if (keepAlive) {
      EXPECT_LT(byConnection.size(), std::size(methods)) << "no read reused a connection";
    }
  }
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

  // The body is held in the process's answer pool while it lives: what others in flight leave
  // of it bounds one answer, and it goes back when the answer ends.
  {
    kx::AnswerMemory others;
    ASSERT_TRUE(others.take(kx::kAnswerMemoryPool - 100000));
    auto crowded = net::newTransport()->send(kx::Context::background(),
                                             testing_support::request("GET", srv.url("/big")));
    ASSERT_FALSE(crowded);
    EXPECT_NE(crowded.error().message().find("answer too large: with the other answers in flight"),
              std::string::npos)
        << crowded.error().message();
  }
  {
    auto alone = net::newTransport()->send(kx::Context::background(),
                                           testing_support::request("GET", srv.url("/big")));
    ASSERT_TRUE(alone) << alone.error().message();
    ASSERT_TRUE(alone->memory);
    EXPECT_GE(alone->memory->taken(), 200000u);
    EXPECT_EQ(kx::AnswerMemory::inUse(), alone->memory->taken());
  }
  EXPECT_EQ(kx::AnswerMemory::inUse(), 0u);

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
