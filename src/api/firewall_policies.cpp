/*
 * Carries out the firewall policy operations by handing them to one Collection constant named
 * firewall_policies. The functions pass the caller's client and context straight on and return the
 * Collection's Result as it stands, so a failure is neither handled nor retried here. Apply and
 * remove go through the same action call and differ in the verb they pass. The extra record
 * headers supply the full Account, ServerGroup and FirewallRule types, which the policy header
 * uses without including theirs.
 */
#include "api/firewall_policies.h"

#include "api/accounts.h"
#include "api/collection.h"
#include "api/firewall_rules.h"
#include "api/server_groups.h"

namespace api {

KX_RECORD_INSTANTIATE(FirewallPolicy)
KX_RECORD_INSTANTIATE(FirewallPolicyAttachment)
KX_RECORD_INSTANTIATE(FirewallPolicyOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(FirewallPolicy)

namespace {

// Being constexpr, this is built at compile time, so the functions below don't depend on static
// initialization order.
constexpr Collection<api::FirewallPolicy> firewallPolicies{"firewall_policies"};

}  // namespace

kx::Result<std::vector<api::FirewallPolicy>> listFirewallPolicies(const Client& client,
                                                                  const kx::Context& ctx) {
  return firewallPolicies.list(client, ctx);
}

kx::Result<api::FirewallPolicy> getFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                  std::string_view id) {
  return firewallPolicies.get(client, ctx, id);
}

kx::Result<api::FirewallPolicy> createFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                     const api::FirewallPolicyOptions& options) {
  return firewallPolicies.create(client, ctx, options);
}

kx::Result<api::FirewallPolicy> updateFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                     const api::FirewallPolicyOptions& options) {
  // No id is passed separately, so the caller must have set options.ID.
  return firewallPolicies.update(client, ctx, options);
}

kx::Result<api::FirewallPolicy> destroyFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                      std::string_view id) {
  return firewallPolicies.destroy(client, ctx, id);
}

kx::Result<api::FirewallPolicy> applyFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                    std::string_view id,
                                                    const api::FirewallPolicyAttachment& attachment) {
  // The verb is apply_to although the function is called apply; id picks the policy and the
  // attachment names the server group.
  return firewallPolicies.action(client, ctx, id, "apply_to", attachment);
}

kx::Result<api::FirewallPolicy> removeFirewallPolicy(const Client& client, const kx::Context& ctx,
                                                     std::string_view id,
                                                     const api::FirewallPolicyAttachment& attachment) {
  return firewallPolicies.action(client, ctx, id, "remove", attachment);
}

}  // namespace api
