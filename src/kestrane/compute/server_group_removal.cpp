#include "kestrane/compute/server_group_removal.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/api_error.h"
#include "api/servers.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/diag.h"
#include "tf/go_format.h"

namespace kestrane {
namespace {

// A refusal that may be about the listed servers: not found, or the parameters refused.
bool mayNameGoneServers(const kx::Error& err) {
  const auto* apiErr = err.find<api::APIError>();
  return apiErr != nullptr && (apiErr->StatusCode == 404 || apiErr->StatusCode == 422);
}

bool serverGone(const api::Client& client, const kx::Context& ctx, const std::string& id) {
  auto server = api::getServer(client, ctx, id);
  if (!server) return isAPINotFound(server.error());
  using api::serverstatus::Enum;
  return server->Status == Enum::Deleting || server->Status == Enum::Deleted;
}

// One removal request; an answer lost on the way is settled by reading the group.
kx::Result<api::ServerGroup> removeOnce(const api::Client& client, const kx::Context& ctx,
                                        const std::string& groupId, const std::vector<std::string>& servers) {
  return actOnce<api::ServerGroup>(
      ctx, fmt::format("removal of servers {} from server group {}", tf::goList(servers), groupId),
      [&] { return api::removeServersFromServerGroup(client, ctx, groupId, memberList(servers)); },
      [&](const kx::Context& c) { return api::getServerGroup(client, c, groupId); },
      [&](const api::ServerGroup& group) {
        return std::ranges::none_of(group.Servers, [&](const api::Server& s) {
          return std::ranges::find(servers, s.ID) != servers.end();
        });
      });
}

}  // namespace

api::ServerGroupMemberList memberList(const std::vector<std::string>& servers) {
  api::ServerGroupMemberList list;
  for (const auto& id : servers) list.Servers.push_back({.Server = id});
  return list;
}

kx::Result<api::ServerGroup> removeServersFromGroup(const api::Client& client, const kx::Context& ctx,
                                                    const std::string& groupId,
                                                    const std::vector<std::string>& servers) {
  auto removed = removeOnce(client, ctx, groupId, servers);
  if (removed || !mayNameGoneServers(removed.error())) return removed;
  std::vector<std::string> gone, present;
  for (const auto& id : servers) (serverGone(client, ctx, id) ? gone : present).push_back(id);
  if (gone.empty()) return removed;
  kx::logf("[DEBUG] servers {} no longer exist and are in no server group", tf::goList(gone));
  if (present.empty()) return api::getServerGroup(client, ctx, groupId);
  return removeOnce(client, ctx, groupId, present);
}

}  // namespace kestrane
