// The context of one gRPC call: it ends when Terraform cancels the call or goes away, or
// when the call's deadline passes, so the work the call started stops with it.
#pragma once

#include <grpcpp/server_context.h>

#include "common/context.h"

namespace plugin {

class CallContext {
 public:
  // `call` null (a call made in-process) gives a context that never ends on its own.
  explicit CallContext(const grpc::ServerContext* call);
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  const kx::Context& context() const { return ctx_; }

 private:
  friend class CancellationWatch;
  const grpc::ServerContext* call_;
  kx::Context ctx_;
};

}  // namespace plugin
