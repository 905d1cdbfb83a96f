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
  // Pairs with KX_RECORD_SPECIAL_MEMBERS_DEFAULT in collaborations.cpp, which includes the account
  // and user headers that this one does without.
  KX_RECORD_SPECIAL_MEMBERS(Collaboration)

  std::string ID{};
  std::string Email{};
  std::string Role{};
  std::string RoleLabel{};
  collaborationstatus::Enum Status{};
  // Optional, as are the two below, so a missing time stays apart from a real one.
  std::optional<Time> CreatedAt{};
  std::optional<Time> StartedAt{};
  std::optional<Time> FinishedAt{};
  // The type needs its api:: here, since the member itself is called Account.
  Ref<api::Account> Account;
  // User and Inviter have the same type, so swapping their pointers in describe would compile and
  // quietly exchange the two.
  Ref<api::User> User;
  Ref<api::User> Inviter;

  // Gives 0 for a missing time, which is also what the epoch itself gives; one day after it gives
  // 86400. Test CreatedAt where the difference matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// Each field ties a member name, its JSON key and a member pointer; the key is the link to the
// answer, so RoleLabel is read from role_label.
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
  std::string ID{};
  // Optional so that an empty string can be told from no value: only a set one is sent.
  std::optional<std::string> Email{};
  std::optional<std::string> Role{};
};

// With Role set to admin and Email unset the body is {"role":"admin"}; ID stays out even when
// filled.
constexpr auto describe(std::type_identity<CollaborationOptions>) {
  using O = CollaborationOptions;
  return record("CollaborationOptions", field("ID", "", &O::ID).notSent(),
                field("Email", "email", &O::Email).whenSet(), field("Role", "role", &O::Role).whenSet());
}
KX_RECORD_EXTERN(CollaborationOptions)

[[nodiscard]] kx::Result<std::vector<api::Collaboration>> listCollaborations(const Client& client,
                                                                             const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Collaboration> getCollaboration(const Client& client, const kx::Context& ctx,
                                                              std::string_view id);
[[nodiscard]] kx::Result<api::Collaboration> createCollaboration(const Client& client, const kx::Context& ctx,
                                                                 const api::CollaborationOptions& options);
[[nodiscard]] kx::Result<api::Collaboration> destroyCollaboration(const Client& client,
                                                                  const kx::Context& ctx,
                                                                  std::string_view id);
[[nodiscard]] kx::Result<api::Collaboration> resendCollaboration(const Client& client, const kx::Context& ctx,
                                                                 std::string_view id);

}  // namespace api
