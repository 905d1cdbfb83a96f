#include "api/server_groups.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(ServerGroupMember)
KX_RECORD_INSTANTIATE(ServerGroupMemberList)
namespace {

constexpr std::string_view kServerGroupCollection = "server_groups";

// The move action's body: the member list with the destination group beside it.
struct ServerGroupMoveList : ServerGroupMemberList {
  std::string Destination;
};

constexpr auto describe(std::type_identity<ServerGroupMoveList>) {
  return record("ServerGroupMoveList", embed<ServerGroupMemberList>("ServerGroupMemberList"),
                field("Destination", "destination", &ServerGroupMoveList::Destination));
}

}  // namespace

kx::Result<api::ServerGroup> ServerGroupMemberOperations::AddServersToServerGroup(
    const kx::Context& ctx, std::string_view id, const api::ServerGroupMemberList& members) const {
  return apiPost<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, id, "add_servers"}),
                                   members);
}

kx::Result<api::ServerGroup> ServerGroupMemberOperations::RemoveServersFromServerGroup(
    const kx::Context& ctx, std::string_view id, const api::ServerGroupMemberList& members) const {
  return apiPost<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, id, "remove_servers"}),
                                   members);
}

kx::Result<api::ServerGroup> ServerGroupMemberOperations::MoveServersToServerGroup(
    const kx::Context& ctx, std::string_view source, std::string_view destination,
    const api::ServerGroupMemberList& members) const {
  ServerGroupMoveList body{members, std::string(destination)};
  return apiPost<api::ServerGroup>(ctx, core(), joinPath({kServerGroupCollection, source, "move_servers"}),
                                   body);
}

}  // namespace api
