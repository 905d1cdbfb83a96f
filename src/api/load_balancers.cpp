#include "api/load_balancers.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(LoadBalancerListener)
KX_RECORD_INSTANTIATE(LoadBalancerHealthcheck)
KX_RECORD_INSTANTIATE(LoadBalancerAcmeCertificate)
KX_RECORD_INSTANTIATE(LoadBalancerAcmeDomain)
KX_RECORD_INSTANTIATE(LoadBalancerAcme)
KX_RECORD_INSTANTIATE(LoadBalancer)
KX_RECORD_INSTANTIATE(LoadBalancerNode)
KX_RECORD_INSTANTIATE(LoadBalancerOptions)

static constexpr std::string_view kLoadBalancerCollection = "load_balancers";

kx::Result<std::vector<api::LoadBalancer>> LoadBalancerOperations::LoadBalancers(
    const kx::Context& ctx) const {
  return apiGetCollection<api::LoadBalancer>(ctx, core(), kLoadBalancerCollection);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::LoadBalancer(const kx::Context& ctx,
                                                                   std::string_view id) const {
  return apiGet<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id}));
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::CreateLoadBalancer(
    const kx::Context& ctx, const api::LoadBalancerOptions& options) const {
  return apiPost<api::LoadBalancer>(ctx, core(), kLoadBalancerCollection, options);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::UpdateLoadBalancer(
    const kx::Context& ctx, const api::LoadBalancerOptions& options) const {
  return apiPut<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, options.ID}), options);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::DestroyLoadBalancer(const kx::Context& ctx,
                                                                          std::string_view id) const {
  return apiDelete<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id}));
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::LockLoadBalancer(const kx::Context& ctx,
                                                                       std::string_view id) const {
  return apiPut<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "lock_resource"}));
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::UnlockLoadBalancer(const kx::Context& ctx,
                                                                         std::string_view id) const {
  return apiPut<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "unlock_resource"}));
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::AddNodesToLoadBalancer(
    const kx::Context& ctx, std::string_view id, const std::vector<api::LoadBalancerNode>& nodes) const {
  return apiPost<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "add_nodes"}), nodes);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::RemoveNodesFromLoadBalancer(
    const kx::Context& ctx, std::string_view id, const std::vector<api::LoadBalancerNode>& nodes) const {
  return apiPost<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "remove_nodes"}),
                                    nodes);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::AddListenersToLoadBalancer(
    const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners) const {
  return apiPost<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "add_listeners"}),
                                    listeners);
}

kx::Result<api::LoadBalancer> LoadBalancerOperations::RemoveListenersFromLoadBalancer(
    const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners) const {
  return apiPost<api::LoadBalancer>(ctx, core(), joinPath({kLoadBalancerCollection, id, "remove_listeners"}),
                                    listeners);
}

}  // namespace api
