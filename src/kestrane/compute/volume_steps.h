// The volume resource's steps that the server resource shares: waiting on a volume's
// status and growing a volume in place.
#pragma once

#include <functional>
#include <string>

#include "api/client.h"
#include "api/volumes.h"
#include "common/context.h"
#include "tf/diagnostics.h"
#include "tf/resource_data.h"
#include "tf/waiter.h"

namespace kestrane {

// A refresh function of the state-change waiter that reads the volume `id`.
std::function<tf::RefreshResult<api::Volume>()> volumeStateRefresh(const api::Client& client,
                                                                   const kx::Context& ctx,
                                                                   const std::string& id);

// The plan check of a size attribute: a smaller value than the volume has is refused when
// planned, with the message the resize gives, instead of failing the apply.
tf::Diagnostics refuseShrinkInPlan(const tf::ResourceData& d, const std::string& key);

// Grows `volumeId` from the old to the new value of the integer attribute `key`; a
// shrink is refused without a request.
tf::Diagnostics resizeKestraneVolume(const kx::Context& ctx, const tf::ResourceData& d,
                                     const api::Client& client, const std::string& volumeId,
                                     const std::string& key);

}  // namespace kestrane
