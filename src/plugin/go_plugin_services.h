// The services a go-plugin host expects next to the provider: health, controller
// (Shutdown), stdio and broker. The streams are accepted and held open, silent, on one
// completion queue, so they cost no thread each.
#pragma once

#include <grpcpp/grpcpp.h>

#include <functional>
#include <mutex>
#include <set>

#include "grpc_broker.grpc.pb.h"
#include "grpc_controller.grpc.pb.h"
#include "grpc_stdio.grpc.pb.h"
#include "health.grpc.pb.h"

namespace plugin {

// "plugin" (go-plugin's name) and "" (the whole server) are serving.
class HealthService final : public grpc::health::v1::Health::Service {
 public:
  grpc::Status Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::health::v1::HealthCheckResponse* resp) override;
};

// A completion-queue event: the tag handed to gRPC.
class Event {
 public:
  virtual ~Event() = default;
  virtual void proceed(bool ok) = 0;
};

class HeldCall;

class GoPluginServices {
 public:
  // `onShutdown` runs once the reply to Shutdown has been sent.
  explicit GoPluginServices(std::function<void()> onShutdown) : onShutdown_(std::move(onShutdown)) {}

  void registerWith(grpc::ServerBuilder& builder);
  // After the server has started, before it can be shut down: the first calls are offered
  // (a queue already shut down would refuse them).
  void offerCalls(grpc::ServerCompletionQueue* cq);
  // Drains the events of the queue given to offerCalls until it is shut down.
  void run();
  // Ends every held stream with OK and accepts no new ones. Any thread.
  void finishOpenCalls();

 private:
  friend class HeldCall;
  friend class ShutdownCall;
  void acceptStdio();
  void acceptBroker();
  void acceptShutdown();
  void opened(HeldCall* call);
  bool stopping();

  std::function<void()> onShutdown_;
  plugin::GRPCController::AsyncService controller_;
  plugin::GRPCStdio::AsyncService stdio_;
  plugin::GRPCBroker::AsyncService broker_;
  grpc::ServerCompletionQueue* cq_ = nullptr;

  std::mutex mu_;
  bool stopping_ = false;
  std::set<HeldCall*> open_;
};

}  // namespace plugin
