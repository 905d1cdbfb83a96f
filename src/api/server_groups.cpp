/*
 * Carries out the server group calls through one constant Collection bound to server_groups, with
 * the client and context passed in on each call. Reads and edits go straight to the collection's
 * own methods, while membership changes are named actions on one group with a member list as body.
 * Only the move needs a body type of its own, because it names a second group.
 */
#include "api/server_groups.h"

#include "api/accounts.h"
#include "api/collection.h"
#include "api/firewall_policies.h"
#include "api/servers.h"

namespace api {

// Matches the KX_RECORD_EXTERN lines in the header, so a record added there needs its line here
// too. The headers included above complete the types that ServerGroup nests.
KX_RECORD_INSTANTIATE(ServerGroup)
KX_RECORD_INSTANTIATE(ServerGroupOptions)
KX_RECORD_INSTANTIATE(ServerGroupMember)
KX_RECORD_INSTANTIATE(ServerGroupMemberList)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(ServerGroup)

namespace {

constexpr Collection<api::ServerGroup> serverGroups{"server_groups"};

// The move action's body: the member list with the destination group beside it.
struct ServerGroupMoveList : ServerGroupMemberList {
  std::string Destination;
};

// A type_identity of the derived list does not convert to that of its base, so the move body needs
// its own overload to give Destination a key.
constexpr auto describe(std::type_identity<ServerGroupMoveList>) {
  return record("ServerGroupMoveList", embed<ServerGroupMemberList>("ServerGroupMemberList"),
                field("Destination", "destination", &ServerGroupMoveList::Destination));
}

}  // namespace

kx::Result<std::vector<api::ServerGroup>> listServerGroups(const Client& client, const kx::Context& ctx) {
  return serverGroups.list(client, ctx);
}

kx::Result<api::ServerGroup> getServerGroup(const Client& client, const kx::Context& ctx,
                                            std::string_view id) {
  return serverGroups.get(client, ctx, id);
}

kx::Result<api::ServerGroup> createServerGroup(const Client& client, const kx::Context& ctx,
                                               const api::ServerGroupOptions& options) {
  return serverGroups.create(client, ctx, options);
}

kx::Result<api::ServerGroup> updateServerGroup(const Client& client, const kx::Context& ctx,
                                               const api::ServerGroupOptions& options) {
  // No id goes beside the options: options.ID names the group, and describe keeps it out of the
  // body.
  return serverGroups.update(client, ctx, options);
}

kx::Result<api::ServerGroup> destroyServerGroup(const Client& client, const kx::Context& ctx,
                                                std::string_view id) {
  return serverGroups.destroy(client, ctx, id);
}

kx::Result<api::ServerGroup> addServersToServerGroup(const Client& client, const kx::Context& ctx,
                                                     std::string_view id,
                                                     const api::ServerGroupMemberList& members) {
  return serverGroups.action(client, ctx, id, "add_servers", members);
}

kx::Result<api::ServerGroup> removeServersFromServerGroup(const Client& client, const kx::Context& ctx,
                                                          std::string_view id,
                                                          const api::ServerGroupMemberList& members) {
  return serverGroups.action(client, ctx, id, "remove_servers", members);
}

kx::Result<api::ServerGroup> moveServersToServerGroup(const Client& client, const kx::Context& ctx,
                                                      std::string_view source, std::string_view destination,
                                                      const api::ServerGroupMemberList& members) {
  // Aggregate initialisation fills the base first and Destination second, so the order matters.
  // Moving server s1 from group a to group b runs the action on a, with s1 under "servers" and b
  // under "destination".
  ServerGroupMoveList body{members, std::string(destination)};
  return serverGroups.action(client, ctx, source, "move_servers", body);
}

}  // namespace api
