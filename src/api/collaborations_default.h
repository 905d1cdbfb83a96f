// Collaborations: invitations of other users into an account.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/collaborationstatus/collaborationstatus.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

struct Collaboration : ResourceRef {
  std::string ID{};
  std::string Email{};
  std::string Role{};
  std::string RoleLabel{};
  collaborationstatus::Enum Status{};
  // An empty optional marks a time that is not there, for this and the next two.
  std::optional<Time> CreatedAt{};
  std::optional<Time> StartedAt{};
  std::optional<Time> FinishedAt{};
  Ref<api::Account> Account{};
  Ref<api::User> User{};
  // Same type as User, so only the describe entries keep the two users apart.
  Ref<api::User> Inviter{};

  // A missing time and the epoch both give 0; a time one minute after the epoch gives 60.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

constexpr auto describe(std::type_identity<Collaboration>) {
  using C = Collaboration;
  return record("Collaboration", embed<ResourceRef>("ResourceRef"), field("ID", "id", &C::ID),
                field("Email", "email", &C::Email), field("Role", "role", &C::Role),
                field("RoleLabel", "role_label", &C::RoleLabel), field("Status", "status", &C::Status),
                field("CreatedAt", "created_at", &C::CreatedAt),
                field("StartedAt", "started_at", &C::StartedAt),
                field("FinishedAt", "finished_at", &C::FinishedAt), field("Account", "account", &C::Account),
                field("User", "user", &C::User), field("Inviter", "inviter", &C::Inviter));
}
KX_RECORD_EXTERN(Collaboration)

struct CollaborationOptions {
  // Marked notSent below, so filling it does not change the body.
  std::string ID{};
  std::optional<std::string> Email{};
  std::optional<std::string> Role{};
};

// Two values set give two keys; with both unset neither email nor role is written.
constexpr auto describe(std::type_identity<CollaborationOptions>) {
  using O = CollaborationOptions;
  return record("CollaborationOptions", field("ID", "", &O::ID).notSent(),
                field("Email", "email", &O::Email).whenSet(), field("Role", "role", &O::Role).whenSet());
}
KX_RECORD_EXTERN(CollaborationOptions)

class CollaborationOperations {
 public:
  virtual ~CollaborationOperations() = default;

  kx::Result<std::vector<api::Collaboration>> Collaborations(const kx::Context& ctx) const;
  // Inside the class this method hides the struct of the same name, which is why the types are
  // written with api::.
  kx::Result<api::Collaboration> Collaboration(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Collaboration> CreateCollaboration(const kx::Context& ctx,
                                                     const api::CollaborationOptions& options) const;
  kx::Result<api::Collaboration> DestroyCollaboration(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::Collaboration> ResendCollaboration(const kx::Context& ctx, std::string_view id) const;

 protected:
  // Supplied by the derived class. The request methods are not virtual and call it each time, so
  // they must not run from this class's constructor or destructor, where it is still pure.
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api

#include "api/records.h"
