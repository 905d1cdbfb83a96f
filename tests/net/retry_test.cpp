#include "net/retry.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "common/log.h"
#include "tests/net/fake_http.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace std::chrono_literals;
using testing_support::answer;
using testing_support::FakeHttp;
using testing_support::request;

std::mutex linesMutex;
std::vector<std::string> lines;
void capture(std::string_view line) {
  std::lock_guard lock(linesMutex);
  lines.emplace_back(line);
}

kx::Error noAnswer(bool sent) {
  net::NoAnswerError e;
  e.message = "connection reset";
  e.requestSent = sent;
  return kx::Error::of(std::move(e));
}

class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    kx::setLogSink(capture);
  }
  void TearDown() override { kx::setLogSink(nullptr); }

  // A client answering with the scripted results in turn, the last one repeating.
  std::shared_ptr<FakeHttp> scripted(std::vector<kx::Result<net::HttpResponse>> results) {
    return std::make_shared<FakeHttp>([results, i = size_t{0}](const net::HttpRequest&) mutable {
      return results[std::min(i++, results.size() - 1)];
    });
  }

  std::shared_ptr<const net::HttpClient> retrying(std::shared_ptr<FakeHttp> inner) {
    return net::RetryingHttpClient(std::move(inner), &clock, {}, [] { return 0.5; });
  }

  kx::testing::FakeClock clock;
};

TEST_F(RetryTest, BusyAnswersAreRetriedWithGrowingPausesAndLogged) {
  auto inner = scripted({answer(503, "{}"), answer(502, "{}"), answer(504, "{}"), answer(200, "ok")});
  auto resp =
      retrying(inner)->send(kx::Context::background(), request("PUT", "http://api/1.0/servers", "{}"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, "ok");
  EXPECT_EQ(inner->requests().size(), 4u);
  EXPECT_EQ(inner->requests()[3].body, "{}");
  // Half of 1 s, 2 s, 4 s plus half the jitter's share.
  EXPECT_EQ(clock.sleeps, (std::vector<kx::Duration>{750ms, 1500ms, 3s}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "[DEBUG] PUT http://api/1.0/servers: 503 Service Unavailable; retrying in 0.750s (retry 1 of 4)");
  EXPECT_EQ(lines[2],
            "[DEBUG] PUT http://api/1.0/servers: 504 Gateway Timeout; retrying in 3.000s (retry 3 of 4)");
}

// A POST is repeated only on answers that prove it was not carried out; a gateway's 502 or
// 504 may hide an object the cloud created, which a second POST would duplicate.
TEST_F(RetryTest, APostIsRepeatedOnlyWhenTheAnswerProvesItWasNotCarriedOut) {
  struct Case {
    int status;
    bool repeatable;
    size_t requests;
  } cases[] = {
      {429, false, 2}, {503, false, 2}, {502, false, 1},
      {504, false, 1}, {502, true, 2},  {504, true, 2},  // a token request: a second one does no harm
  };
  for (const auto& c : cases) {
    auto inner = scripted({answer(c.status, "{}"), answer(200, "ok")});
    auto req = request("POST", "http://api/1.0/servers", "{}");
    req.repeatable = c.repeatable;
    auto resp = retrying(inner)->send(kx::Context::background(), req);
    ASSERT_TRUE(resp) << c.status;
    EXPECT_EQ(inner->requests().size(), c.requests) << c.status << " repeatable " << c.repeatable;
    EXPECT_EQ(resp->status, c.requests == 2 ? 200 : c.status) << c.status;
  }
}

TEST_F(RetryTest, GivesUpWithTheLastAnswerAfterTheLastRetry) {
  auto inner = scripted({answer(429, "{}")});
  auto resp = retrying(inner)->send(kx::Context::background(), request("GET", "http://api/1.0/servers"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 429);
  EXPECT_EQ(inner->requests().size(), 5u);
  // The pause stops growing at the cap.
  auto capped = net::backoff({.maxRetries = 10, .minWait = 1s, .maxWait = 4s}, 8, 1.0);
  EXPECT_EQ(capped, 4s);
}

TEST_F(RetryTest, RetryAfterSetsThePause) {
  struct Case {
    std::string header;
    std::vector<kx::Duration> sleeps;
    size_t requests;
  } cases[] = {
      {"7", {7s}, 2},
      {"Thu, 01 Jan 2026 00:00:30 GMT", {30s}, 2},
      {"Thursday, 01-Jan-26 00:00:20 GMT", {20s}, 2},  // the obsolete forms HTTP still accepts
      {"Thu Jan  1 00:00:10 2026", {10s}, 2},
      {"soon", {750ms}, 2},  // unreadable: the usual pause
      {"3600", {}, 1},       // longer than we wait: the answer stands
  };
  for (const auto& c : cases) {
    kx::testing::FakeClock at(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1});
    auto busy = answer(429, "{}");
    busy.headers.set("Retry-After", c.header);
    auto inner = scripted({busy, answer(200, "ok")});
    auto client = net::RetryingHttpClient(inner, &at, {.maxRetryAfter = 5min}, [] { return 0.5; });
    auto resp = client->send(kx::Context::background(), request("GET", "http://api/1.0/servers"));
    ASSERT_TRUE(resp) << c.header;
    EXPECT_EQ(at.sleeps, c.sleeps) << c.header;
    EXPECT_EQ(inner->requests().size(), c.requests) << c.header;
  }
}

TEST_F(RetryTest, FailuresWithoutAnswerAreRetriedOnlyWhenRepeatingIsSafe) {
  struct Case {
    std::string method;
    kx::Error error;
    size_t requests;
  } cases[] = {
      {"GET", noAnswer(true), 2},    {"PUT", noAnswer(true), 2},
      {"DELETE", noAnswer(true), 2}, {"POST", noAnswer(true), 1},  // it may have been carried out
      {"POST", noAnswer(false), 2},                                // it never left
      {"PATCH", noAnswer(true), 1},  {"GET", kx::Error("context canceled"), 1},  // the caller gave up
  };
  for (const auto& c : cases) {
    auto inner = scripted({kx::fail(c.error), answer(200, "ok")});
    auto resp = retrying(inner)->send(kx::Context::background(), request(c.method, "http://api/x"));
    EXPECT_EQ(inner->requests().size(), c.requests) << c.method << " " << c.error.message();
    EXPECT_EQ(resp.has_value(), c.requests == 2) << c.method;
  }
  // Answers other than the busy ones are final.
  auto inner = scripted({answer(500, "{}"), answer(200, "ok")});
  auto resp = retrying(inner)->send(kx::Context::background(), request("GET", "http://api/x"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 500);
  EXPECT_EQ(inner->requests().size(), 1u);
}

TEST_F(RetryTest, NoPauseOutlivesTheContext) {
  auto inner = scripted({answer(503, "{}"), answer(200, "ok")});
  auto shortLived = kx::Context::background().withTimeout(100ms);
  auto resp = retrying(inner)->send(shortLived, request("GET", "http://api/x"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(inner->requests().size(), 1u);

  auto cancelled = kx::Context::background().withCancel();
  cancelled.cancel();
  auto again = scripted({answer(503, "{}"), answer(200, "ok")});
  EXPECT_EQ(retrying(again)->send(cancelled, request("GET", "http://api/x"))->status, 503);
  EXPECT_TRUE(clock.sleeps.empty());
}

// Stands for a caller that gives up while the retry pause is under way.
class CancellingClock final : public kx::Clock {
 public:
  explicit CancellingClock(kx::Context ctx) : ctx_(std::move(ctx)) {}
  std::chrono::system_clock::time_point now() const override { return {}; }
  bool sleepFor(kx::Duration, const kx::Context& ctx) const override {
    ctx_.cancel();
    return !ctx.done();
  }

 private:
  kx::Context ctx_;
};

TEST_F(RetryTest, CancellingDuringAPauseEndsWithTheCancellationAndNoFurtherRequest) {
  auto inner = scripted({answer(503, "{}"), answer(200, "ok")});
  auto ctx = kx::Context::background().withCancel();
  CancellingClock cancelling(ctx);
  auto resp = net::RetryingHttpClient(inner, &cancelling)->send(ctx, request("PUT", "http://api/x"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Put \"http://api/x\": context canceled");
  EXPECT_EQ(inner->requests().size(), 1u);
}

// A delete whose first answer was lost may find its own work done: the answer says it came
// to a repeat, so the caller can tell "gone" from "never there".
TEST_F(RetryTest, TheAnswerToARepeatSaysSo) {
  const auto del = request("DELETE", "http://api/1.0/config_maps/cfg-12345", "");
  auto repeated = retrying(scripted({std::unexpected(noAnswer(true)), answer(404, "{}")}))
                      ->send(kx::Context::background(), del);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->status, 404);
  EXPECT_TRUE(repeated->repeated);
  auto first = retrying(scripted({answer(404, "{}")}))->send(kx::Context::background(), del);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->repeated);
}

}  // namespace
