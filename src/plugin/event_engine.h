// gRPC's default event engine starts one thread per processor as the server is built (15
// on a 15-core host), while the plug-in has it run only gRPC's occasional deferred work and
// timers. This engine does the same work on threads started when work arrives.
#pragma once

#include <grpc/event_engine/event_engine.h>

#include <memory>

namespace plugin {

std::unique_ptr<grpc_event_engine::experimental::EventEngine> makeOnDemandEventEngine();

// Makes gRPC use the on-demand engine; call before gRPC creates its first server.
void useOnDemandEventEngine();

}  // namespace plugin
