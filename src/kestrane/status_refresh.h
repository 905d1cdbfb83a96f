// The refresh step of a wait on an object whose `Status` is its state: one read, the status
// text as the state; a failed read is logged and ends the wait with its error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "common/context.h"
#include "common/log.h"
#include "tf/waiter.h"

namespace kestrane {

// `objectName` fills the log line ("Error on Server State Refresh: ...").
template <class R, class Getter, class StatusText>
std::function<tf::RefreshResult<R>()> statusRefresh(const api::Client& client, const kx::Context& ctx,
                                                    const std::string& id, std::string_view objectName,
                                                    Getter get, StatusText statusText) {
  return [&client, ctx, id, name = std::string(objectName), get, statusText]() -> tf::RefreshResult<R> {
    auto object = get(client, ctx, id);
    if (!object) {
      kx::logf("Error on {} State Refresh: {}", name, object.error().message());
      return {.object = {}, .state = "", .error = object.error()};
    }
    std::string state = statusText(object->Status);
    return {.object = std::move(*object), .state = std::move(state), .error = std::nullopt};
  };
}

}  // namespace kestrane
