#include "net/retry.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <random>

#include "common/log.h"

namespace net {

namespace {

// A busy answer is repeated when the request cannot take effect twice: the answer proves
// it was not carried out, or the request may be repeated anyway. A gateway's 502 or 504 to
// a create leaves a second create a duplicate.
bool mayRepeatAnswer(int status, const HttpRequest& req) {
  return provesNotCarriedOut(status) || (leavesOutcomeOpen(status) && mayRepeat(req));
}

// The same for a failure without an answer: the request may be repeated, or it never left.
bool mayRepeatAfter(const kx::Error& err, const HttpRequest& req) {
  const auto* noAnswer = err.find<NoAnswerError>();
  if (noAnswer == nullptr) return false;  // cancelled, or refused before sending
  return mayRepeat(req) || !noAnswer->requestSent;
}

double randomJitter() {
  // One engine per thread lets concurrent sends draw numbers without a lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::string seconds(kx::Duration d) {
  return fmt::format("{:.3f}s", std::chrono::duration<double>(d).count());
}

class Retrying final : public HttpClient {
 public:
  Retrying(std::shared_ptr<const HttpClient> inner, const kx::Clock* clock, RetryPolicy policy, Jitter jitter)
      : inner_(std::move(inner)),
        clock_(clock != nullptr ? *clock : kx::systemClock()),
        policy_(policy),
        jitter_(jitter ? std::move(jitter) : Jitter(randomJitter)) {}

  kx::Result<HttpResponse> send(const kx::Context& ctx, const HttpRequest& req) const override {
    for (int attempt = 0;; ++attempt) {
      auto result = inner_->send(ctx, req);
      if (result) result->repeated = attempt > 0;
      std::string why;
      std::optional<kx::Duration> asked;
      if (result) {
        if (!mayRepeatAnswer(result->status, req)) return result;
        why = result->statusText.empty() ? standardStatusText(result->status) : result->statusText;
        asked = retryAfter(result->headers.get("Retry-After"), clock_.now());
      } else {
        if (!mayRepeatAfter(result.error(), req)) return result;
        why = result.error().message();
      }
      if (attempt >= policy_.maxRetries || ctx.done()) return result;
      if (asked && *asked > policy_.maxRetryAfter) return result;
      const kx::Duration delay = asked ? *asked : backoff(policy_, attempt, jitter_());
      if (outlivesContext(ctx, delay)) return result;
      kx::logf("[DEBUG] {} {}: {}; retrying in {} (retry {} of {})", req.method, req.url, why, seconds(delay),
               attempt + 1, policy_.maxRetries);
      // The caller gave up during the pause: say so rather than hand back the busy answer.
      if (!clock_.sleepFor(delay, ctx))
        return kx::fail(
            kx::Error::wrap(describeRequest(req), ctx.err().value_or(kx::Error("context canceled"))));
    }
  }

 private:
  static bool outlivesContext(const kx::Context& ctx, kx::Duration delay) {
    // A context without a deadline never cuts the retries short here. A pause ending exactly at
    // the deadline counts as too long, as no time would be left to send.
    auto deadline = ctx.deadline();
    return deadline && kx::SteadyClock::now() + delay >= *deadline;
  }

  std::shared_ptr<const HttpClient> inner_;
  const kx::Clock& clock_;
  RetryPolicy policy_;
  Jitter jitter_;
};

}  // namespace

kx::Duration backoff(const RetryPolicy& policy, int attempt, double jitter) {
  kx::Duration step = policy.minWait;
  // With the default policy, attempt 3 gives 1s doubled three times, 8s, and so a pause from 4s to
  // 8s. Stopping at maxWait also keeps a large attempt number from overflowing the step.
  for (int i = 0; i < attempt && step < policy.maxWait; ++i) step *= 2;
  step = std::min(step, policy.maxWait);
  const auto half = step / 2;
  return half + std::chrono::duration_cast<kx::Duration>(half * std::clamp(jitter, 0.0, 1.0));
}

std::optional<kx::Duration> retryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  long long secs = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), secs);
  if (ec == std::errc() && end == value.data() + value.size())
    return secs < 0 ? std::nullopt : std::optional<kx::Duration>(std::chrono::seconds(secs));
  // An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT" and the two
  // obsolete ones), as libcurl reads them.
  const time_t parsed = curl_getdate(std::string(value).c_str(), nullptr);
  if (parsed == -1) return std::nullopt;
  const auto at = std::chrono::system_clock::from_time_t(parsed);
  return at > now ? std::chrono::duration_cast<kx::Duration>(at - now) : kx::Duration(0);
}

std::shared_ptr<const HttpClient> RetryingHttpClient(std::shared_ptr<const HttpClient> inner,
                                                     const kx::Clock* clock, RetryPolicy policy,
                                                     Jitter jitter) {
  return std::make_shared<Retrying>(std::move(inner), clock, policy, std::move(jitter));
}

}  // namespace net
