/*
 * Carries out the firewall rule operations through one Collection constant named firewall_rules,
 * returning its Result unchanged so that errors reach the caller. Reads and destroy take an id,
 * while create and update take an options record. The policy header is included because a rule
 * refers to its policy, and the rule header doesn't include it.
 */
#include "api/firewall_rules.h"

#include "api/collection.h"
#include "api/firewall_policies.h"

namespace api {

KX_RECORD_INSTANTIATE(FirewallRule)
KX_RECORD_INSTANTIATE(FirewallRuleOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(FirewallRule)

namespace {

constexpr Collection<api::FirewallRule> firewallRules{"firewall_rules"};

}  // namespace

kx::Result<std::vector<api::FirewallRule>> listFirewallRules(const Client& client, const kx::Context& ctx) {
  return firewallRules.list(client, ctx);
}

kx::Result<api::FirewallRule> getFirewallRule(const Client& client, const kx::Context& ctx,
                                              std::string_view id) {
  return firewallRules.get(client, ctx, id);
}

kx::Result<api::FirewallRule> createFirewallRule(const Client& client, const kx::Context& ctx,
                                                 const api::FirewallRuleOptions& options) {
  return firewallRules.create(client, ctx, options);
}

kx::Result<api::FirewallRule> updateFirewallRule(const Client& client, const kx::Context& ctx,
                                                 const api::FirewallRuleOptions& options) {
  // The rule to change is named by options.ID, which must be set beforehand; createFirewallRule
  // takes the same type.
  return firewallRules.update(client, ctx, options);
}

kx::Result<api::FirewallRule> destroyFirewallRule(const Client& client, const kx::Context& ctx,
                                                  std::string_view id) {
  return firewallRules.destroy(client, ctx, id);
}

}  // namespace api
