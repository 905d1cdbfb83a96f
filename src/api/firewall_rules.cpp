#include "api/firewall_rules.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(FirewallRule)
KX_RECORD_INSTANTIATE(FirewallRuleOptions)

static constexpr std::string_view kFirewallRuleCollection = "firewall_rules";

kx::Result<std::vector<api::FirewallRule>> FirewallRuleOperations::FirewallRules(
    const kx::Context& ctx) const {
  return apiGetCollection<api::FirewallRule>(ctx, core(), kFirewallRuleCollection);
}

kx::Result<api::FirewallRule> FirewallRuleOperations::FirewallRule(const kx::Context& ctx,
                                                                   std::string_view id) const {
  return apiGet<api::FirewallRule>(ctx, core(), joinPath({kFirewallRuleCollection, id}));
}

kx::Result<api::FirewallRule> FirewallRuleOperations::CreateFirewallRule(
    const kx::Context& ctx, const api::FirewallRuleOptions& options) const {
  return apiPost<api::FirewallRule>(ctx, core(), kFirewallRuleCollection, options);
}

kx::Result<api::FirewallRule> FirewallRuleOperations::UpdateFirewallRule(
    const kx::Context& ctx, const api::FirewallRuleOptions& options) const {
  return apiPut<api::FirewallRule>(ctx, core(), joinPath({kFirewallRuleCollection, options.ID}), options);
}

kx::Result<api::FirewallRule> FirewallRuleOperations::DestroyFirewallRule(const kx::Context& ctx,
                                                                          std::string_view id) const {
  return apiDelete<api::FirewallRule>(ctx, core(), joinPath({kFirewallRuleCollection, id}));
}

}  // namespace api
