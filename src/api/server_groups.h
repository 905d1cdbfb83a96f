// Server groups: the record, its create/update options and the group operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

struct ServerGroup : ResourceRef {
  // Pairs with KX_RECORD_SPECIAL_MEMBERS_DEFAULT in server_groups.cpp. Account, FirewallPolicy and
  // Server are only declared at this point, and copying or destroying the members that hold them
  // needs the full types.
  KX_RECORD_SPECIAL_MEMBERS(ServerGroup)

  std::string ID{};
  std::string Name{};
  std::string Description{};
  bool Default = false;
  std::string Fqdn{};
  // Optional, so that a missing time stays distinct from any real one.
  std::optional<Time> CreatedAt{};
  // The type is written api::Account because the member of the same name hides it inside the
  // struct. Test the Ref before using * or ->, as neither checks for an empty one.
  Ref<api::Account> Account;
  Ref<api::FirewallPolicy> FirewallPolicy;
  // A vector member may name a type that is only declared so far. That matters here because Server
  // in turn holds a vector of ServerGroup, so neither struct could be complete before the other.
  std::vector<api::Server> Servers;

  // Gives 0 when there is no creation time; test CreatedAt itself where absence must be told from
  // a real time.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// The type_identity argument only selects the overload by type, so no ServerGroup has to be built
// to get its description.
constexpr auto describe(std::type_identity<ServerGroup>) {
  using G = ServerGroup;
  return record("ServerGroup", embed<ResourceRef>("ResourceRef"), field("ID", "id", &G::ID),
                field("Name", "name", &G::Name), field("Description", "description", &G::Description),
                field("Default", "default", &G::Default), field("Fqdn", "fqdn", &G::Fqdn),
                field("CreatedAt", "created_at", &G::CreatedAt), field("Account", "account", &G::Account),
                field("FirewallPolicy", "firewall_policy", &G::FirewallPolicy),
                field("Servers", "servers", &G::Servers));
}
KX_RECORD_EXTERN(ServerGroup)

struct ServerGroupOptions {
  // Names the group to update. It has no JSON key and is marked notSent, so it stays out of the
  // body.
  std::string ID{};
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
};

constexpr auto describe(std::type_identity<ServerGroupOptions>) {
  using O = ServerGroupOptions;
  // whenSet separates an unset option from an empty one: with Name unset there is no "name" key,
  // while Name set to an empty string is still sent.
  return record("ServerGroupOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet());
}
KX_RECORD_EXTERN(ServerGroupOptions)

[[nodiscard]] kx::Result<std::vector<api::ServerGroup>> listServerGroups(const Client& client,
                                                                         const kx::Context& ctx);
[[nodiscard]] kx::Result<api::ServerGroup> getServerGroup(const Client& client, const kx::Context& ctx,
                                                          std::string_view id);
[[nodiscard]] kx::Result<api::ServerGroup> createServerGroup(const Client& client, const kx::Context& ctx,
                                                             const api::ServerGroupOptions& options);
[[nodiscard]] kx::Result<api::ServerGroup> updateServerGroup(const Client& client, const kx::Context& ctx,
                                                             const api::ServerGroupOptions& options);
[[nodiscard]] kx::Result<api::ServerGroup> destroyServerGroup(const Client& client, const kx::Context& ctx,
                                                              std::string_view id);

// One entry of a member list. The id is wrapped in an object, so server s1 is written as an object
// with the key "server" and not as a bare string.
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

// Two members s1 and s2 become one "servers" array of two objects. The move body embeds this
// description, so a key added here is sent by add, remove and move alike.
constexpr auto describe(std::type_identity<ServerGroupMemberList>) {
  return record("ServerGroupMemberList", field("Servers", "servers", &ServerGroupMemberList::Servers));
}
KX_RECORD_EXTERN(ServerGroupMemberList)

[[nodiscard]] kx::Result<api::ServerGroup> addServersToServerGroup(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   std::string_view id,
                                                                   const api::ServerGroupMemberList& members);
[[nodiscard]] kx::Result<api::ServerGroup> removeServersFromServerGroup(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const api::ServerGroupMemberList& members);
// Moves the members from group `source` to group `destination`.
[[nodiscard]] kx::Result<api::ServerGroup> moveServersToServerGroup(
    const Client& client, const kx::Context& ctx, std::string_view source, std::string_view destination,
    const api::ServerGroupMemberList& members);

}  // namespace api
