#include "net/curl_engine.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/curl_library.h"

namespace net::curl {

namespace {

// Idle handles kept for later requests; more than Terraform's parallelism needs.
constexpr std::size_t kPoolSize = 64;
// A lane's thread wakes this often even when nothing happens, to check on timers.
constexpr int kPollMs = 1000;
// Lanes, each a multi handle on its own thread: TLS handshakes cost CPU, and at Terraform's
// parallelism of 10 one thread would queue them. Each lane parses the CA store once, and a
// lane takes work only when the lanes before it are busy.
constexpr std::size_t kLanes = 4;

struct Job {
  CURL* easy;
  bool done = false;
  bool cancelled = false;
  CURLcode code = CURLE_OK;
  std::condition_variable finished;
};

class Lane {
 public:
  explicit Lane(CURLM* multi) : multi_(multi) {
    std::thread([this] { loop(); }).detach();
  }

  int busy() const { return busy_.load(); }

  Outcome perform(const kx::Context& ctx, CURL* easy) {
    ++busy_;
    Job job{.easy = easy};
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &job);
    std::unique_lock lock(mu_);
    pending_.push_back(&job);
    curl_multi_wakeup(multi_);
    bool cancelling = false;
    while (!job.done) {
      if (!cancelling && ctx.done()) {
        cancelling = true;
        cancels_.push_back(&job);
        curl_multi_wakeup(multi_);
      }
      // Short waits keep cancellation prompt while the server is silent.
      job.finished.wait_for(lock, std::chrono::milliseconds(20));
    }
    --busy_;
    return {.code = job.code, .cancelled = job.cancelled};
  }

 private:
  void finish(Job* job, CURLcode code, bool cancelled) {
    curl_multi_remove_handle(multi_, job->easy);
    job->code = code;
    job->cancelled = cancelled;
    job->done = true;
    job->finished.notify_one();
  }

  void loop() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        for (Job* job : pending_) {
          if (curl_multi_add_handle(multi_, job->easy) != CURLM_OK) {
            job->code = CURLE_FAILED_INIT;
            job->done = true;
            job->finished.notify_one();
          }
        }
        pending_.clear();
        for (Job* job : cancels_)
          if (!job->done) finish(job, CURLE_ABORTED_BY_CALLBACK, true);
        cancels_.clear();
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* job = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &job);
        const CURLcode code = msg->data.result;
        std::lock_guard lock(mu_);
        finish(static_cast<Job*>(job), code, false);
      }
      curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
  }

  CURLM* multi_;
  std::atomic<int> busy_ = 0;
  std::mutex mu_;
  std::vector<Job*> pending_;
  std::vector<Job*> cancels_;
};

class Engine {
 public:
  // nullptr when libcurl is missing or cannot make the handles.
  static Engine* get() {
    static Engine* engine = []() -> Engine* {
      if (curlLoadFailure()) return nullptr;
      curl_global_init(CURL_GLOBAL_DEFAULT);
      std::array<CURLM*, kLanes> multis{};
      for (CURLM*& m : multis)
        if ((m = curl_multi_init()) == nullptr) return nullptr;
      CURLSH* share = curl_share_init();
      if (share == nullptr) return nullptr;
      // Never destroyed: the lanes serve every request until the process ends.
      return new Engine(multis, share);
    }();
    return engine;
  }

  CURLSH* share() const { return share_; }

  CURL* take() {
    {
      std::lock_guard lock(mu_);
      if (!pool_.empty()) {
        CURL* h = pool_.back();
        pool_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu_);
    if (pool_.size() < kPoolSize) {
      pool_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  // The first of the least busy lanes, so that one at a time all go to the first.
  Lane& lane() {
    Lane* best = lanes_.front().get();
    for (const auto& l : lanes_)
      if (l->busy() < best->busy()) best = l.get();
    return *best;
  }

 private:
  Engine(const std::array<CURLM*, kLanes>& multis, CURLSH* share) : share_(share) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, static_cast<long>(CURL_LOCK_DATA_SSL_SESSION));
    curl_share_setopt(share_, CURLSHOPT_SHARE, static_cast<long>(CURL_LOCK_DATA_DNS));
    for (std::size_t i = 0; i < kLanes; ++i) lanes_[i] = std::make_unique<Lane>(multis[i]);
  }

  // The lanes, and requests setting the share on their handles, use it from their threads.
  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Engine*>(self)->shareLocks_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* self) {
    static_cast<Engine*>(self)->shareLocks_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::array<std::unique_ptr<Lane>, kLanes> lanes_;
  std::mutex mu_;
  std::vector<CURL*> pool_;
};

}  // namespace

Easy::~Easy() {
  if (handle_ != nullptr) Engine::get()->give(handle_);
}

kx::Result<Easy> takeEasy() {
  if (auto failure = curlLoadFailure()) return kx::fail(*failure);
  Engine* engine = Engine::get();
  CURL* h = engine != nullptr ? engine->take() : nullptr;
  if (h == nullptr) return kx::fail("libcurl cannot create a transfer");
  curl_easy_setopt(h, CURLOPT_SHARE, engine->share());
  return Easy(h);
}

Outcome perform(const kx::Context& ctx, const Easy& easy) {
  return Engine::get()->lane().perform(ctx, easy.get());
}

CADefaults caDefaults() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  if (v == nullptr || v->age < CURLVERSION_NINTH) return {};
  return {.bundle = v->cainfo != nullptr ? v->cainfo : "",
          .directory = v->capath != nullptr ? v->capath : ""};
}

}  // namespace net::curl
