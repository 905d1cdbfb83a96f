// Taking servers out of a server group, shared by the server group's delete and the
// membership resource.
#pragma once

#include <string>
#include <vector>

#include "api/client.h"
#include "api/server_groups.h"
#include "common/context.h"
#include "common/error.h"

namespace kestrane {

// One member entry per identifier, in order.
api::ServerGroupMemberList memberList(const std::vector<std::string>& servers);

// Removes `servers` from the group `groupId` and answers the group. A server the cloud no
// longer has (gone, deleting or deleted) is in no group, so its removal is done: when the
// cloud refuses the list, those servers are left out and the rest is sent again.
[[nodiscard]] kx::Result<api::ServerGroup> removeServersFromGroup(const api::Client& client,
                                                                  const kx::Context& ctx,
                                                                  const std::string& groupId,
                                                                  const std::vector<std::string>& servers);

}  // namespace kestrane
