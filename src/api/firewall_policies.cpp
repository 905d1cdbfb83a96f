#include "api/firewall_policies.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(FirewallPolicy)
KX_RECORD_INSTANTIATE(FirewallPolicyAttachment)
KX_RECORD_INSTANTIATE(FirewallPolicyOptions)

static constexpr std::string_view kFirewallPolicyCollection = "firewall_policies";

kx::Result<std::vector<api::FirewallPolicy>> FirewallPolicyOperations::FirewallPolicies(
    const kx::Context& ctx) const {
  return apiGetCollection<api::FirewallPolicy>(ctx, core(), kFirewallPolicyCollection);
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::FirewallPolicy(const kx::Context& ctx,
                                                                         std::string_view id) const {
  return apiGet<api::FirewallPolicy>(ctx, core(), joinPath({kFirewallPolicyCollection, id}));
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::CreateFirewallPolicy(
    const kx::Context& ctx, const api::FirewallPolicyOptions& options) const {
  return apiPost<api::FirewallPolicy>(ctx, core(), kFirewallPolicyCollection, options);
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::UpdateFirewallPolicy(
    const kx::Context& ctx, const api::FirewallPolicyOptions& options) const {
  return apiPut<api::FirewallPolicy>(ctx, core(), joinPath({kFirewallPolicyCollection, options.ID}), options);
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::DestroyFirewallPolicy(const kx::Context& ctx,
                                                                                std::string_view id) const {
  return apiDelete<api::FirewallPolicy>(ctx, core(), joinPath({kFirewallPolicyCollection, id}));
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::ApplyFirewallPolicy(
    const kx::Context& ctx, std::string_view id, const api::FirewallPolicyAttachment& attachment) const {
  return apiPost<api::FirewallPolicy>(ctx, core(), joinPath({kFirewallPolicyCollection, id, "apply_to"}),
                                      attachment);
}

kx::Result<api::FirewallPolicy> FirewallPolicyOperations::RemoveFirewallPolicy(
    const kx::Context& ctx, std::string_view id, const api::FirewallPolicyAttachment& attachment) const {
  return apiPost<api::FirewallPolicy>(ctx, core(), joinPath({kFirewallPolicyCollection, id, "remove"}),
                                      attachment);
}

}  // namespace api
