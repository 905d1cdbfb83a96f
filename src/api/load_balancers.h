// Load balancers: the record with its listeners, health check and certificates,
// the options, and the load balancer operations with their node and listener actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/balancingpolicy/balancingpolicy.h"
#include "api/enums/healthchecktype/healthchecktype.h"
#include "api/enums/listenerprotocol/listenerprotocol.h"
#include "api/enums/loadbalancerstatus/loadbalancerstatus.h"
#include "api/enums/proxyprotocol/proxyprotocol.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Members left untouched are zero, and describe below treats zero as not set. This works for the
// two enums because their codes start at 1, so 0 names no text in their tables. The same struct is
// read back in LoadBalancer and sent through LoadBalancerOptions and the listener actions.
struct LoadBalancerListener {
  listenerprotocol::Enum Protocol{};
  // Sixteen bits cap In and Out at 65535.
  std::uint16_t In = 0;
  std::uint16_t Out = 0;
  std::uint32_t Timeout = 0;
  proxyprotocol::Enum ProxyProtocol{};
};

// Zero fields vanish from the body: Tcp with In 80 and Out 8080 and the rest untouched encodes as
// {"protocol":"tcp","in":80,"out":8080}. A Timeout of 0 therefore cannot be sent explicitly; the
// key is simply missing.
constexpr auto describe(std::type_identity<LoadBalancerListener>) {
  using L = LoadBalancerListener;
  return record("LoadBalancerListener", field("Protocol", "protocol", &L::Protocol).omitEmpty(),
                field("In", "in", &L::In).omitEmpty(), field("Out", "out", &L::Out).omitEmpty(),
                field("Timeout", "timeout", &L::Timeout).omitEmpty(),
                field("ProxyProtocol", "proxy_protocol", &L::ProxyProtocol).omitEmpty());
}
// Stops includers from instantiating the codec themselves. One source file must hold the matching
// KX_RECORD_INSTANTIATE, or code that encodes, decodes or prints this record fails to link.
KX_RECORD_EXTERN(LoadBalancerListener)

struct LoadBalancerHealthcheck {
  healthchecktype::Enum Type{};
  std::uint16_t Port = 0;
  std::string Request{};
  std::uint32_t Interval = 0;
  std::uint32_t Timeout = 0;
  std::uint32_t ThresholdUp = 0;
  std::uint32_t ThresholdDown = 0;
};

// Type and Port carry no omission rule, so they belong to the body even when left at zero, while
// the remaining fields are dropped when empty or 0. Set Type before sending a check: its codes
// start at 1 and 0 has no text.
constexpr auto describe(std::type_identity<LoadBalancerHealthcheck>) {
  using H = LoadBalancerHealthcheck;
  return record("LoadBalancerHealthcheck", field("Type", "type", &H::Type), field("Port", "port", &H::Port),
                field("Request", "request", &H::Request).omitEmpty(),
                field("Interval", "interval", &H::Interval).omitEmpty(),
                field("Timeout", "timeout", &H::Timeout).omitEmpty(),
                field("ThresholdUp", "threshold_up", &H::ThresholdUp).omitEmpty(),
                field("ThresholdDown", "threshold_down", &H::ThresholdDown).omitEmpty());
}
KX_RECORD_EXTERN(LoadBalancerHealthcheck)

struct LoadBalancerAcmeCertificate {
  std::string Fingerprint{};
  // An empty optional keeps "no time given" apart from every real time.
  std::optional<Time> ExpiresAt{};
  std::optional<Time> IssuedAt{};
};

constexpr auto describe(std::type_identity<LoadBalancerAcmeCertificate>) {
  using C = LoadBalancerAcmeCertificate;
  return record("LoadBalancerAcmeCertificate", field("Fingerprint", "fingerprint", &C::Fingerprint),
                field("ExpiresAt", "expires_at", &C::ExpiresAt),
                field("IssuedAt", "issued_at", &C::IssuedAt));
}
KX_RECORD_EXTERN(LoadBalancerAcmeCertificate)

struct LoadBalancerAcmeDomain {
  std::string Identifier{};
  // Being a string rather than an enum, it accepts a status word the program has never seen
  // without a table entry.
  std::string Status{};  // free text
  std::string LastMessage{};
};

constexpr auto describe(std::type_identity<LoadBalancerAcmeDomain>) {
  using D = LoadBalancerAcmeDomain;
  return record("LoadBalancerAcmeDomain", field("Identifier", "identifier", &D::Identifier),
                field("Status", "status", &D::Status), field("LastMessage", "last_message", &D::LastMessage));
}
KX_RECORD_EXTERN(LoadBalancerAcmeDomain)

struct LoadBalancerAcme {
  Ref<LoadBalancerAcmeCertificate> Certificate;
  std::vector<LoadBalancerAcmeDomain> Domains{};
};

constexpr auto describe(std::type_identity<LoadBalancerAcme>) {
  return record("LoadBalancerAcme", field("Certificate", "certificate", &LoadBalancerAcme::Certificate),
                field("Domains", "domains", &LoadBalancerAcme::Domains));
}
KX_RECORD_EXTERN(LoadBalancerAcme)

struct LoadBalancer : ResourceRef {
  // Nodes and CloudIPs hold records that are only forward declared here, and a vector cannot be
  // copied or destroyed while its element type is incomplete. The special members are thus defined
  // in a source file that includes the full types; defaulting them in this struct would break
  // includers.
  KX_RECORD_SPECIAL_MEMBERS(LoadBalancer)

  std::string ID{};
  std::string Name{};
  loadbalancerstatus::Enum Status{};
  bool Locked = false;
  bool HTTPSRedirect = false;
  std::string SslMinimumVersion{};
  std::uint32_t BufferSize = 0;
  balancingpolicy::Enum Policy{};
  std::vector<LoadBalancerListener> Listeners{};
  LoadBalancerHealthcheck Healthcheck{};
  Ref<LoadBalancerAcmeCertificate> Certificate;
  Ref<LoadBalancerAcme> Acme;
  std::optional<Time> CreatedAt{};
  std::optional<Time> DeletedAt{};
  Ref<api::Account> Account;
  // Whole server records come back here, whereas requests name a node only by the string in
  // LoadBalancerNode.
  std::vector<api::Server> Nodes;
  std::vector<api::CloudIP> CloudIPs;

  // Gives 0 when CreatedAt is absent, the same number as for 1970-01-01T00:00:00Z; test CreatedAt
  // itself where the difference matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// A new member of the struct needs an entry here as well, since decoding, encoding and printing
// see only what is listed. The keys of ResourceRef stand beside "id" and "name" at the top level,
// not in a nested object, so a new key must not clash with them.
constexpr auto describe(std::type_identity<LoadBalancer>) {
  using B = LoadBalancer;
  return record(
      "LoadBalancer", embed<ResourceRef>("ResourceRef"), field("ID", "id", &B::ID),
      field("Name", "name", &B::Name), field("Status", "status", &B::Status),
      field("Locked", "locked", &B::Locked), field("HTTPSRedirect", "https_redirect", &B::HTTPSRedirect),
      field("SslMinimumVersion", "ssl_minimum_version", &B::SslMinimumVersion),
      field("BufferSize", "buffer_size", &B::BufferSize), field("Policy", "policy", &B::Policy),
      field("Listeners", "listeners", &B::Listeners), field("Healthcheck", "healthcheck", &B::Healthcheck),
      field("Certificate", "certificate", &B::Certificate), field("Acme", "acme", &B::Acme),
      field("CreatedAt", "created_at", &B::CreatedAt), field("DeletedAt", "deleted_at", &B::DeletedAt),
      field("Account", "account", &B::Account), field("Nodes", "nodes", &B::Nodes),
      field("CloudIPs", "cloud_ips", &B::CloudIPs));
}
KX_RECORD_EXTERN(LoadBalancer)

struct LoadBalancerNode {
  std::string Node{};
};

// An empty Node is left out, which leaves the bare object {} in the list rather than dropping the
// element.
constexpr auto describe(std::type_identity<LoadBalancerNode>) {
  return record("LoadBalancerNode", field("Node", "node", &LoadBalancerNode::Node).omitEmpty());
}
KX_RECORD_EXTERN(LoadBalancerNode)

struct LoadBalancerOptions {
  // Never part of the body, hence the empty key in describe; it still shows up when the options
  // are printed.
  std::string ID{};
  std::optional<std::string> Name{};
  // Set, even to an empty list, it is sent: an empty array takes every node off.
  std::optional<std::vector<LoadBalancerNode>> Nodes{};
  // Left at 0 it is not sent, so an update that does not touch the policy can ignore it.
  balancingpolicy::Enum Policy{};
  // Unlike Nodes this is no optional, so an empty list is left out and cannot express "no
  // listeners". Taking listeners off goes through removeListenersFromLoadBalancer.
  std::vector<LoadBalancerListener> Listeners{};
  std::optional<LoadBalancerHealthcheck> Healthcheck{};
  // Follows the rule of Nodes: absent sends nothing, while a set but empty list is sent as an
  // empty array.
  std::optional<std::vector<std::string>> Domains{};
  std::optional<std::string> CertificatePem{};
  std::optional<std::string> CertificatePrivateKey{};
  std::optional<std::string> SslMinimumVersion{};
  // Optional because false is a real request: set to false it is sent as false, unset it is not
  // mentioned.
  std::optional<bool> HTTPSRedirect{};
};

// The choice between whenSet and omitEmpty decides what an update can say. Name set to "" is sent
// as an empty text, but a Policy of 0 is not sent at all. The private key is masked only in
// printed output; the encoded body carries it in full, so log the options through printRecord and
// not as JSON.
constexpr auto describe(std::type_identity<LoadBalancerOptions>) {
  using O = LoadBalancerOptions;
  return record(
      "LoadBalancerOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
      field("Nodes", "nodes", &O::Nodes).whenSet(), field("Policy", "policy", &O::Policy).omitEmpty(),
      field("Listeners", "listeners", &O::Listeners).omitEmpty(),
      field("Healthcheck", "healthcheck", &O::Healthcheck).whenSet(),
      field("Domains", "domains", &O::Domains).whenSet(),
      field("CertificatePem", "certificate_pem", &O::CertificatePem).whenSet(),
      field("CertificatePrivateKey", "certificate_private_key", &O::CertificatePrivateKey).whenSet().secret(),
      field("SslMinimumVersion", "ssl_minimum_version", &O::SslMinimumVersion).whenSet(),
      field("HTTPSRedirect", "https_redirect", &O::HTTPSRedirect).whenSet());
}
KX_RECORD_EXTERN(LoadBalancerOptions)

[[nodiscard]] kx::Result<std::vector<api::LoadBalancer>> listLoadBalancers(const Client& client,
                                                                           const kx::Context& ctx);
[[nodiscard]] kx::Result<api::LoadBalancer> getLoadBalancer(const Client& client, const kx::Context& ctx,
                                                            std::string_view id);
[[nodiscard]] kx::Result<api::LoadBalancer> createLoadBalancer(const Client& client, const kx::Context& ctx,
                                                               const api::LoadBalancerOptions& options);
// There is no separate id parameter, so options.ID must name the balancer to change; being marked
// notSent, it does not appear in the JSON.
[[nodiscard]] kx::Result<api::LoadBalancer> updateLoadBalancer(const Client& client, const kx::Context& ctx,
                                                               const api::LoadBalancerOptions& options);
[[nodiscard]] kx::Result<api::LoadBalancer> destroyLoadBalancer(const Client& client, const kx::Context& ctx,
                                                                std::string_view id);
// Locked has no counterpart in LoadBalancerOptions, so the lock is changed through this call and
// unlockLoadBalancer rather than by an update.
[[nodiscard]] kx::Result<api::LoadBalancer> lockLoadBalancer(const Client& client, const kx::Context& ctx,
                                                             std::string_view id);
[[nodiscard]] kx::Result<api::LoadBalancer> unlockLoadBalancer(const Client& client, const kx::Context& ctx,
                                                               std::string_view id);
// The node and listener actions send the list itself, a bare JSON array.
[[nodiscard]] kx::Result<api::LoadBalancer> addNodesToLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerNode>& nodes);
// For a node "srv-1" the body is [{"node":"srv-1"}], with no enclosing "nodes" key as in
// LoadBalancerOptions.
[[nodiscard]] kx::Result<api::LoadBalancer> removeNodesFromLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerNode>& nodes);
// Each element follows the omission rules of LoadBalancerListener, so its zero fields are missing
// from the array's objects.
[[nodiscard]] kx::Result<api::LoadBalancer> addListenersToLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners);
// Takes listener values, not identifiers, as LoadBalancerListener has no id; zero fields are left
// out here too.
[[nodiscard]] kx::Result<api::LoadBalancer> removeListenersFromLoadBalancer(
    const Client& client, const kx::Context& ctx, std::string_view id,
    const std::vector<api::LoadBalancerListener>& listeners);

}  // namespace api
