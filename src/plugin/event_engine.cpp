/*
 * Runs gRPC's deferred closures and timers on threads created at first need. Run queues a task and
 * wakes an idle worker or starts another; RunAfter files a task by due time, and one timer thread
 * hands it to Run when due. One mutex guards the queue, timers and counters, and is released while
 * a task runs so that the task can call back into the engine. Destruction raises a stop flag,
 * wakes the threads and joins them.
 */
#include "plugin/event_engine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace plugin {
namespace {

namespace ee = grpc_event_engine::experimental;
using Task = absl::AnyInvocable<void()>;
using Clock = std::chrono::steady_clock;

thread_local bool onEngineThread = false;

class OnDemandEventEngine final : public ee::EventEngine {
 public:
  ~OnDemandEventEngine() override {
    {
      // Set under the lock, so a thread between testing its condition and going to sleep can't
      // miss the wake-up.
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    workReady_.notify_all();
    timersChanged_.notify_all();
    // Joined without mu_, which the threads need in order to wake and leave. Workers test the stop
    // flag before the queue, so tasks still queued are destroyed unrun.
    for (auto& t : threads_) t.join();
  }

  bool IsWorkerThread() override { return onEngineThread; }

  void Run(Closure* closure) override {
    Run([closure] { closure->Run(); });
  }

  void Run(Task task) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    // With no idle worker and eight already started, the task waits in the queue until one comes
    // free.
    if (idle_ > 0)
      workReady_.notify_one();
    else if (workers_ < kMaxWorkers)
      startThread([this] { work(); }, workers_);
  }

  TaskHandle RunAfter(Duration when, Closure* closure) override {
    return RunAfter(when, [closure] { closure->Run(); });
  }

  TaskHandle RunAfter(Duration when, Task task) override {
    std::lock_guard lock(mu_);
    // Ids count up from 1 and aren't reused, so an old handle can't cancel a later timer.
    const intptr_t id = ++lastTimer_;
    const auto due = Clock::now() + when;
    dueTimes_.emplace(id, due);
    timers_.emplace(std::pair{due, id}, std::move(task));
    if (timerThreads_ == 0) startThread([this] { fireTimers(); }, timerThreads_);
    // The new timer may be due before the one the thread sleeps for, so it must look again.
    timersChanged_.notify_one();
    return TaskHandle{{id, 0}};
  }

  bool Cancel(TaskHandle handle) override {
    std::lock_guard lock(mu_);
    auto it = dueTimes_.find(handle.keys[0]);
    if (it == dueTimes_.end()) return false;  // run already, or never scheduled
    timers_.erase(std::pair{it->second, it->first});
    dueTimes_.erase(it);
    return true;
  }

  // gRPC's sockets still go through its own I/O layer; nothing asks an engine for these.
  absl::StatusOr<std::unique_ptr<Listener>> CreateListener(
      Listener::AcceptCallback, absl::AnyInvocable<void(absl::Status)>, const ee::EndpointConfig&,
      std::unique_ptr<ee::MemoryAllocatorFactory>) override {
    return absl::UnimplementedError("the plug-in's event engine makes no listeners");
  }

  ConnectionHandle Connect(OnConnectCallback onConnect, const ResolvedAddress&, const ee::EndpointConfig&,
                           ee::MemoryAllocator, Duration) override {
    Run([cb = std::move(onConnect)]() mutable {
      cb(absl::UnimplementedError("the plug-in's event engine makes no connections"));
    });
    return ConnectionHandle{{0, 0}};
  }

  bool CancelConnect(ConnectionHandle) override { return false; }

  std::unique_ptr<DNSResolver> GetDNSResolver(const DNSResolver::ResolverOptions&) override {
    return nullptr;
  }

 private:
  static constexpr int kMaxWorkers = 8;

  // Called with mu_ held.
  template <class F>
  void startThread(F body, int& count) {
    ++count;
    threads_.emplace_back([body] {
      onEngineThread = true;
      body();
    });
  }

  void work() {
    std::unique_lock lock(mu_);
    while (true) {
      ++idle_;
      workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  void fireTimers() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (timers_.empty()) {
        timersChanged_.wait(lock);
        continue;
      }
      // The map is ordered by due time, then id, so the first entry is the next to fire. After a
      // wait the loop looks it up afresh, since it may have been cancelled or overtaken meanwhile.
      auto first = timers_.begin();
      if (first->first.first > Clock::now()) {
        timersChanged_.wait_until(lock, first->first.first);
        continue;
      }
      Task task = std::move(first->second);
      // From here on Cancel finds no entry and returns false, though the task may not have run
      // yet.
      dueTimes_.erase(first->first.second);
      timers_.erase(first);
      // Run locks mu_ itself, and one thread can't lock a std::mutex twice.
      lock.unlock();
      Run(std::move(task));  // timers never wait for one another
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable workReady_, timersChanged_;
  std::deque<Task> queue_;
  int workers_ = 0, idle_ = 0, timerThreads_ = 0;
  std::map<std::pair<Clock::time_point, intptr_t>, Task> timers_;
  // Gives Cancel the due time it needs to build the key into timers_; the two maps gain and lose
  // their entries together.
  std::map<intptr_t, Clock::time_point> dueTimes_;
  intptr_t lastTimer_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<ee::EventEngine> makeOnDemandEventEngine() { return std::make_unique<OnDemandEventEngine>(); }

void useOnDemandEventEngine() { ee::SetEventEngineFactory(makeOnDemandEventEngine); }

}  // namespace plugin
