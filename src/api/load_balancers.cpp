/*
 * Offers the load balancer operations as free functions, each a thin call on one shared Collection
 * object that knows the resource's path name. The plain operations map straight onto the
 * collection's own methods, while changes to nodes and listeners go through its general action
 * call with an action name and a list as the body. Results and errors are passed back unchanged.
 */
#include "api/load_balancers.h"

#include "api/accounts.h"
#include "api/cloud_ips.h"
#include "api/collection.h"
#include "api/servers.h"

namespace api {

// Each record the header marks KX_RECORD_EXTERN has its KX_RECORD_INSTANTIATE line here, so a new
// record needs both.
KX_RECORD_INSTANTIATE(LoadBalancerListener)
KX_RECORD_INSTANTIATE(LoadBalancerHealthcheck)
KX_RECORD_INSTANTIATE(LoadBalancerAcmeCertificate)
KX_RECORD_INSTANTIATE(LoadBalancerAcmeDomain)
KX_RECORD_INSTANTIATE(LoadBalancerAcme)
KX_RECORD_INSTANTIATE(LoadBalancer)
KX_RECORD_INSTANTIATE(LoadBalancerNode)
KX_RECORD_INSTANTIATE(LoadBalancerOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(LoadBalancer)

namespace {

// Holds just the collection name; the client and context arrive with each call, so no connection
// state is kept between calls.
constexpr Collection<api::LoadBalancer> loadBalancers{"load_balancers"};

}  // namespace

kx::Result<std::vector<api::LoadBalancer>> listLoadBalancers(const Client& client, const kx::Context& ctx) {
  return loadBalancers.list(client, ctx);
}

kx::Result<api::LoadBalancer> getLoadBalancer(const Client& client, const kx::Context& ctx,
                                              std::string_view id) {
  return loadBalancers.get(client, ctx, id);
}

kx::Result<api::LoadBalancer> createLoadBalancer(const Client& client, const kx::Context& ctx,
                                                 const api::LoadBalancerOptions& options) {
  return loadBalancers.create(client, ctx, options);
}

// Takes no separate id: the options carry it in their ID field, which is marked notSent and so
// stays out of the body.
kx::Result<api::LoadBalancer> updateLoadBalancer(const Client& client, const kx::Context& ctx,
                                                 const api::LoadBalancerOptions& options) {
  return loadBalancers.update(client, ctx, options);
}

kx::Result<api::LoadBalancer> destroyLoadBalancer(const Client& client, const kx::Context& ctx,
                                                  std::string_view id) {
  return loadBalancers.destroy(client, ctx, id);
}

kx::Result<api::LoadBalancer> lockLoadBalancer(const Client& client, const kx::Context& ctx,
                                               std::string_view id) {
  return loadBalancers.lock(client, ctx, id);
}

kx::Result<api::LoadBalancer> unlockLoadBalancer(const Client& client, const kx::Context& ctx,
                                                 std::string_view id) {
  return loadBalancers.unlock(client, ctx, id);
}

// The list is passed as it is, without a wrapping options record, and an empty list is not
// filtered out here.
kx::Result<api::LoadBalancer> addNodesToLoadBalancer(const Client& client, const kx::Context& ctx,
                                                     std::string_view id,
                                                     const std::vector<api::LoadBalancerNode>& nodes) {
  return loadBalancers.action(client, ctx, id, "add_nodes", nodes);
}

kx::Result<api::LoadBalancer> removeNodesFromLoadBalancer(const Client& client, const kx::Context& ctx,
                                                          std::string_view id,
                                                          const std::vector<api::LoadBalancerNode>& nodes) {
  return loadBalancers.action(client, ctx, id, "remove_nodes", nodes);
}

kx::Result<api::LoadBalancer> addListenersToLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners) {
  return loadBalancers.action(client, ctx, id, "add_listeners", listeners);
}

// Listeners have no id of their own, so the ones to remove are described by their full records.
kx::Result<api::LoadBalancer> removeListenersFromLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners) {
  return loadBalancers.action(client, ctx, id, "remove_listeners", listeners);
}

}  // namespace api
