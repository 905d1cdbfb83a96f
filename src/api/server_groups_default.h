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
  std::string ID{};
  std::string Name{};
  std::string Description{};
  // Given a value here because a plain bool has no defined one of its own in a default-initialised
  // record.
  bool Default = false;
  std::string Fqdn{};
  std::optional<Time> CreatedAt{};
  // Only declared so far; the include at the end of this header comes after the struct because the
  // nested records refer back to each other.
  Ref<api::Account> Account{};
  Ref<api::FirewallPolicy> FirewallPolicy{};
  // Copying a group copies these servers with everything they nest, so move a group where the
  // original is no longer needed.
  std::vector<api::Server> Servers{};

  // Gives 0 when CreatedAt is unset, so a caller that must detect absence has to test the field.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// Selected by the type tag alone; no record is built for it.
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
  // Used by UpdateServerGroup to build the path, and kept out of the JSON by notSent.
  std::string ID{};
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
};

constexpr auto describe(std::type_identity<ServerGroupOptions>) {
  using O = ServerGroupOptions;
  // An unset Name or Description leaves its key out, while one set to an empty string is sent as
  // empty.
  return record("ServerGroupOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet());
}
KX_RECORD_EXTERN(ServerGroupOptions)

class ServerGroupOperations {
 public:
  virtual ~ServerGroupOperations() = default;

  kx::Result<std::vector<api::ServerGroup>> ServerGroups(const kx::Context& ctx) const;
  // This method hides the record of the same name inside the class, which is why return types are
  // spelled api::ServerGroup.
  kx::Result<api::ServerGroup> ServerGroup(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::ServerGroup> CreateServerGroup(const kx::Context& ctx,
                                                 const api::ServerGroupOptions& options) const;
  kx::Result<api::ServerGroup> UpdateServerGroup(const kx::Context& ctx,
                                                 const api::ServerGroupOptions& options) const;
  kx::Result<api::ServerGroup> DestroyServerGroup(const kx::Context& ctx, std::string_view id) const;

 protected:
  // Asked for on every operation, so the returned reference must stay valid until the request has
  // finished.
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api

#include "api/records.h"
