// Membership actions of server groups: add, remove and move servers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/server_groups_default.h"

namespace api {

struct ServerGroupMember {
  std::string Server{};
};

constexpr auto describe(std::type_identity<ServerGroupMember>) {
  return record("ServerGroupMember", field("Server", "server", &ServerGroupMember::Server));
}
KX_RECORD_EXTERN(ServerGroupMember)

struct ServerGroupMemberList {
  std::vector<ServerGroupMember> Servers{};
};

constexpr auto describe(std::type_identity<ServerGroupMemberList>) {
  return record("ServerGroupMemberList", field("Servers", "servers", &ServerGroupMemberList::Servers));
}
KX_RECORD_EXTERN(ServerGroupMemberList)

class ServerGroupMemberOperations {
 public:
  virtual ~ServerGroupMemberOperations() = default;

  kx::Result<api::ServerGroup> AddServersToServerGroup(const kx::Context& ctx, std::string_view id,
                                                       const api::ServerGroupMemberList& members) const;
  kx::Result<api::ServerGroup> RemoveServersFromServerGroup(const kx::Context& ctx, std::string_view id,
                                                            const api::ServerGroupMemberList& members) const;
  // Moves the members from group `source` to group `destination`.
  kx::Result<api::ServerGroup> MoveServersToServerGroup(const kx::Context& ctx, std::string_view source,
                                                        std::string_view destination,
                                                        const api::ServerGroupMemberList& members) const;

 protected:
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api
