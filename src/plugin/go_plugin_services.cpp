/*
 * Answers health checks and serves the host's stdio, broker and shutdown calls from one completion
 * queue. Each queued call is a heap object that requests itself from gRPC, has a successor offered
 * once a client arrives, and deletes itself after its last event. run() takes events off the queue
 * and passes each to the Event behind its tag; offerCalls must come first, as it stores the queue.
 * finishOpenCalls may come from another thread, so mu_ guards the stop flag, the set of open
 * streams and the flags that decide deletion.
 */
#include "plugin/go_plugin_services.h"

#include <google/protobuf/empty.pb.h>

namespace plugin {

grpc::Status HealthService::Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* req,
                                  grpc::health::v1::HealthCheckResponse* resp) {
  if (!req->service().empty() && req->service() != "plugin")
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
  resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
  return grpc::Status::OK;
}

namespace {

class Hook final : public Event {
 public:
  std::function<void(bool)> fn;
  void proceed(bool ok) override { fn(ok); }
};

}  // namespace

// A streaming call accepted and left open until the client goes away or the server ends
// it. Deleted once gRPC has reported both the call's end and, if issued, our Finish.
class HeldCall {
 public:
  explicit HeldCall(GoPluginServices& services) : services_(services) {
    started_.fn = [this](bool ok) { onStarted(ok); };
    done_.fn = [this](bool) { onDone(); };
    finished_.fn = [this](bool) { onFinished(); };
    // gRPC wants this asked for before the call is requested; the derived constructors make that
    // request after this one has run.
    ctx_.AsyncNotifyWhenDone(&done_);
  }
  virtual ~HeldCall() = default;

  // Called with the services' lock held.
  void finish() {
    // Tells onDone that a second event, the one for Finish, is still to come.
    finishing_ = true;
    finishWith(&finished_);
  }

 protected:
  virtual void acceptNext() = 0;
  virtual void finishWith(Event* tag) = 0;

  GoPluginServices& services_;
  grpc::ServerContext ctx_;
  Hook started_;

 private:
  friend class GoPluginServices;

  void onStarted(bool ok) {
    if (!ok) {  // the server is shutting down; no call arrived and none will
      delete this;
      return;
    }
    // The successor is offered now, not at the end of this stream, which may stay open as long as
    // the client does.
    if (!services_.stopping()) acceptNext();
    services_.opened(this);
  }
  void onDone() {
    bool last;
    {
      std::lock_guard lock(services_.mu_);
      done_seen_ = true;
      services_.open_.erase(this);
      // If the client leaves by itself, no Finish is pending and the object goes now. After
      // finish(), whichever of onDone and onFinished comes second deletes it. Erasing from open_
      // under the lock keeps finishOpenCalls from reaching a deleted call.
      last = !finishing_ || finished_seen_;
    }
    if (last) delete this;
  }
  void onFinished() {
    bool last;
    {
      std::lock_guard lock(services_.mu_);
      finished_seen_ = true;
      last = done_seen_;
    }
    if (last) delete this;
  }

  Hook done_, finished_;
  bool finishing_ = false, done_seen_ = false, finished_seen_ = false;
};

namespace {

class StdioCall final : public HeldCall {
 public:
  explicit StdioCall(GoPluginServices& s, plugin::GRPCStdio::AsyncService& service,
                     grpc::ServerCompletionQueue* cq)
      : HeldCall(s), service_(service), cq_(cq) {
    service_.RequestStreamStdio(&ctx_, &request_, &writer_, cq_, cq_, &started_);
  }

 private:
  void acceptNext() override { new StdioCall(services_, service_, cq_); }
  void finishWith(Event* tag) override { writer_.Finish(grpc::Status::OK, tag); }

  plugin::GRPCStdio::AsyncService& service_;
  grpc::ServerCompletionQueue* cq_;
  google::protobuf::Empty request_;
  grpc::ServerAsyncWriter<plugin::StdioData> writer_{&ctx_};
};

// Nothing is read from or written to the stream; the final status is all this side sends.
class BrokerCall final : public HeldCall {
 public:
  explicit BrokerCall(GoPluginServices& s, plugin::GRPCBroker::AsyncService& service,
                      grpc::ServerCompletionQueue* cq)
      : HeldCall(s), service_(service), cq_(cq) {
    service_.RequestStartStream(&ctx_, &stream_, cq_, cq_, &started_);
  }

 private:
  void acceptNext() override { new BrokerCall(services_, service_, cq_); }
  void finishWith(Event* tag) override { stream_.Finish(grpc::Status::OK, tag); }

  plugin::GRPCBroker::AsyncService& service_;
  grpc::ServerCompletionQueue* cq_;
  grpc::ServerAsyncReaderWriter<plugin::ConnInfo, plugin::ConnInfo> stream_{&ctx_};
};

}  // namespace

// Shutdown replies first; the owner's hook runs once the reply is on its way.
class ShutdownCall {
 public:
  ShutdownCall(GoPluginServices& services) : services_(services) {
    started_.fn = [this](bool ok) { onStarted(ok); };
    finished_.fn = [this](bool) {
      // Runs on the thread inside run(), and even if the reply could not be sent, since ok is
      // ignored.
      services_.onShutdown_();
      delete this;
    };
    services_.controller_.RequestShutdown(&ctx_, &request_, &responder_, services_.cq_, services_.cq_,
                                          &started_);
  }

 private:
  void onStarted(bool ok) {
    if (!ok) {
      delete this;
      return;
    }
    if (!services_.stopping()) services_.acceptShutdown();
    responder_.Finish(reply_, grpc::Status::OK, &finished_);
  }

  GoPluginServices& services_;
  // gRPC uses these until the Finish event arrives, so they live in the object and not on the
  // stack of onStarted.
  grpc::ServerContext ctx_;
  plugin::Empty request_, reply_;
  grpc::ServerAsyncResponseWriter<plugin::Empty> responder_{&ctx_};
  Hook started_, finished_;
};

void GoPluginServices::registerWith(grpc::ServerBuilder& builder) {
  builder.RegisterService(&controller_);
  builder.RegisterService(&stdio_);
  builder.RegisterService(&broker_);
}

void GoPluginServices::acceptStdio() { new StdioCall(*this, stdio_, cq_); }
void GoPluginServices::acceptBroker() { new BrokerCall(*this, broker_, cq_); }
void GoPluginServices::acceptShutdown() { new ShutdownCall(*this); }

void GoPluginServices::offerCalls(grpc::ServerCompletionQueue* cq) {
  cq_ = cq;
  acceptStdio();
  acceptBroker();
  acceptShutdown();
}

void GoPluginServices::run() {
  void* tag = nullptr;
  // Next returns false only once the queue is shut down and drained. Every tag put on it must be
  // an Event, as the cast can't check.
  bool ok = false;
  while (cq_->Next(&tag, &ok)) static_cast<Event*>(tag)->proceed(ok);
}

bool GoPluginServices::stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

void GoPluginServices::opened(HeldCall* call) {
  // A stream may open just as finishOpenCalls runs. Under the shared lock it is either in open_ in
  // time to be finished there, or sees stopping_ and is finished here.
  std::lock_guard lock(mu_);
  if (stopping_)
    call->finish();
  else
    open_.insert(call);
}

void GoPluginServices::finishOpenCalls() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  for (HeldCall* call : open_) call->finish();
  // Finish may be issued only once per call, so a second run of this method must find the set
  // empty.
  open_.clear();
}

}  // namespace plugin
