// Firewall policies: the record, its options, the apply/remove attachment and
// the policy operations.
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

// Firewall policy as the API returns it. A default-constructed one has empty strings, no creation
// time and no rules.
struct FirewallPolicy : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(FirewallPolicy)

  std::string ID{};
  std::string Name{};
  bool Default = false;
  std::string Description{};
  std::optional<Time> CreatedAt{};
  // The api:: prefix is needed because the member has the same name as its type and hides it
  // inside the struct.
  Ref<api::Account> Account;
  Ref<api::ServerGroup> ServerGroup;
  // Rules are held by value while FirewallRule in turn refers to a policy. The two headers don't
  // include each other, so code that copies or walks this vector must include api/firewall_rules.h
  // too.
  std::vector<api::FirewallRule> Rules;

  // Gives 0 when CreatedAt is absent, so 0 can't be told apart from a real time at the epoch; test
  // CreatedAt itself where that matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// The std::type_identity argument selects the overload by type alone, so no policy object is
// needed. Argument-dependent lookup finds it because FirewallPolicy lives in api.
constexpr auto describe(std::type_identity<FirewallPolicy>) {
  using P = FirewallPolicy;
  // Fields pair the member name with its JSON key and a member pointer: CreatedAt goes with
  // created_at. A new member must be added here as well as to the struct.
  return record("FirewallPolicy", embed<ResourceRef>("ResourceRef"), field("ID", "id", &P::ID),
                field("Name", "name", &P::Name), field("Default", "default", &P::Default),
                field("Description", "description", &P::Description),
                field("CreatedAt", "created_at", &P::CreatedAt), field("Account", "account", &P::Account),
                field("ServerGroup", "server_group", &P::ServerGroup), field("Rules", "rules", &P::Rules));
}
KX_RECORD_EXTERN(FirewallPolicy)

// Body of the apply and remove actions.
struct FirewallPolicyAttachment {
  // A plain string, so an unset group and an empty one look the same.
  std::string ServerGroup{};
};

constexpr auto describe(std::type_identity<FirewallPolicyAttachment>) {
  return record("FirewallPolicyAttachment",
                field("ServerGroup", "server_group", &FirewallPolicyAttachment::ServerGroup));
}
KX_RECORD_EXTERN(FirewallPolicyAttachment)

struct FirewallPolicyOptions {
  // Names the policy to update, since updateFirewallPolicy takes no separate id; it is kept out of
  // the body.
  std::string ID{};
  // The optional keeps "leave alone" (no value) apart from "set to empty" (a present empty
  // string).
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  // When present its one key stands at the top level, written even when empty.
  std::optional<api::FirewallPolicyAttachment> FirewallPolicyAttachment{};
};

constexpr auto describe(std::type_identity<FirewallPolicyOptions>) {
  using O = FirewallPolicyOptions;
  // With Name set to "web", Description unset and an attachment for group "g1", the body holds
  // name and server_group side by side, with no nested attachment object.
  return record("FirewallPolicyOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet(),
                embedOptional("FirewallPolicyAttachment", &O::FirewallPolicyAttachment));
}
KX_RECORD_EXTERN(FirewallPolicyOptions)

[[nodiscard]] kx::Result<std::vector<api::FirewallPolicy>> listFirewallPolicies(const Client& client,
                                                                                const kx::Context& ctx);
[[nodiscard]] kx::Result<api::FirewallPolicy> getFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                                std::string_view id);
[[nodiscard]] kx::Result<api::FirewallPolicy> createFirewallPolicy(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   const api::FirewallPolicyOptions& options);
[[nodiscard]] kx::Result<api::FirewallPolicy> updateFirewallPolicy(const Client& client,
                                                                   const kx::Context& ctx,
                                                                   const api::FirewallPolicyOptions& options);
[[nodiscard]] kx::Result<api::FirewallPolicy> destroyFirewallPolicy(const Client& client,
                                                                    const kx::Context& ctx,
                                                                    std::string_view id);
// Takes the policy id first and the group inside the attachment. Both are strings, but the
// separate attachment type keeps them from being swapped by mistake.
[[nodiscard]] kx::Result<api::FirewallPolicy> applyFirewallPolicy(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const api::FirewallPolicyAttachment& attachment);
[[nodiscard]] kx::Result<api::FirewallPolicy> removeFirewallPolicy(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const api::FirewallPolicyAttachment& attachment);

}  // namespace api
