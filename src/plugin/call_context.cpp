#include "plugin/call_context.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace plugin {

// A synchronous gRPC server tells a handler of a cancelled call only when asked: one thread
// asks for every call in flight, and sleeps while there is none.
class CancellationWatch {
 public:
  static CancellationWatch& instance() {
    // Never destroyed: its thread may still be looking when the process exits.
    static auto* watch = new CancellationWatch;
    return *watch;
  }

  void add(CallContext* call) {
    std::lock_guard lock(mu_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    calls_.insert(call);
    changed_.notify_one();
  }

  void remove(CallContext* call) {
    std::lock_guard lock(mu_);
    calls_.erase(call);
  }

 private:
  // Short enough that a cancelled call's HTTP request ends at once as far as a user can tell.
  static constexpr std::chrono::milliseconds kLookEvery{20};

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [this] { return !calls_.empty(); });
      for (CallContext* c : calls_) {
        if (c->call_->IsCancelled()) c->ctx_.cancel();
      }
      changed_.wait_for(lock, kLookEvery);
    }
  }

  std::mutex mu_;  // held while a call is looked at, so it cannot end meanwhile
  std::condition_variable changed_;
  std::set<CallContext*> calls_;
  bool started_ = false;
};

namespace {

kx::Context callContext(const grpc::ServerContext* call) {
  kx::Context ctx = kx::Context::background().withCancel();
  if (call == nullptr) return ctx;
  const auto deadline = call->deadline();
  if (deadline == std::chrono::system_clock::time_point::max()) return ctx;
  return ctx.withTimeout(deadline - std::chrono::system_clock::now());
}

}  // namespace

CallContext::CallContext(const grpc::ServerContext* call) : call_(call), ctx_(callContext(call)) {
  if (call_ != nullptr) CancellationWatch::instance().add(this);
}

CallContext::~CallContext() {
  if (call_ != nullptr) CancellationWatch::instance().remove(this);
  // Ends what was linked to the call, so nothing waits on it any more.
  ctx_.cancel();
}

}  // namespace plugin
