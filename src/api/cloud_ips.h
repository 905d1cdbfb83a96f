// Cloud IPs: public addresses mapped onto an interface, group, load balancer or
// database server; the record, its options and the cloud IP operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/cloudipstatus/cloudipstatus.h"
#include "api/enums/mode/mode.h"
#include "api/enums/transportprotocol/transportprotocol.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// One port mapping of a cloud IP, used both in the record read back and in the options sent, so a
// change here alters both directions.
struct PortTranslator {
  // Sixteen bits hold the whole port range, 0 to 65535; a port left alone stays 0 and is still
  // sent, as its field has no omit rule.
  std::uint16_t Incoming = 0;
  std::uint16_t Outgoing = 0;
  transportprotocol::Enum Protocol{};
};

// The type_identity argument carries a type and no object, so overload resolution picks a record's
// description at compile time without constructing the record.
constexpr auto describe(std::type_identity<PortTranslator>) {
  using P = PortTranslator;
  return record("PortTranslator", field("Incoming", "incoming", &P::Incoming),
                field("Outgoing", "outgoing", &P::Outgoing),
                field("Protocol", "protocol", &P::Protocol).omitEmpty());
}
KX_RECORD_EXTERN(PortTranslator)

struct CloudIP : ResourceRef {
  // Goes with KX_RECORD_SPECIAL_MEMBERS_DEFAULT(CloudIP) in cloud_ips.cpp, where the headers of
  // the Ref targets are included; keep the two together.
  KX_RECORD_SPECIAL_MEMBERS(CloudIP)

  std::string ID{};
  std::string Name{};
  std::string PublicIP{};
  std::string PublicIPv4{};
  std::string PublicIPv6{};
  cloudipstatus::Enum Status{};
  std::string ReverseDNS{};
  std::string Fqdn{};
  mode::Enum Mode{};
  // The api:: qualifier is needed: the Ref members take the names of their types, which would
  // otherwise change meaning inside the struct.
  Ref<api::Account> Account;
  Ref<api::Interface> Interface;
  Ref<api::Server> Server;
  Ref<api::ServerGroup> ServerGroup;
  std::vector<PortTranslator> PortTranslators{};
  Ref<api::LoadBalancer> LoadBalancer;
  Ref<api::DatabaseServer> DatabaseServer;
};

// The member pointers are checked by the compiler, the key strings are not: a mistyped key such as
// public_ip4 still builds.
constexpr auto describe(std::type_identity<CloudIP>) {
  using C = CloudIP;
  return record("CloudIP", embed<ResourceRef>("ResourceRef"), field("ID", "id", &C::ID),
                field("Name", "name", &C::Name), field("PublicIP", "public_ip", &C::PublicIP),
                field("PublicIPv4", "public_ipv4", &C::PublicIPv4),
                field("PublicIPv6", "public_ipv6", &C::PublicIPv6), field("Status", "status", &C::Status),
                field("ReverseDNS", "reverse_dns", &C::ReverseDNS), field("Fqdn", "fqdn", &C::Fqdn),
                field("Mode", "mode", &C::Mode), field("Account", "account", &C::Account),
                field("Interface", "interface", &C::Interface), field("Server", "server", &C::Server),
                field("ServerGroup", "server_group", &C::ServerGroup),
                field("PortTranslators", "port_translators", &C::PortTranslators),
                field("LoadBalancer", "load_balancer", &C::LoadBalancer),
                field("DatabaseServer", "database_server", &C::DatabaseServer));
}
KX_RECORD_EXTERN(CloudIP)

struct CloudIPOptions {
  // Names the cloud IP for an update, in the path and not the body.
  std::string ID{};
  // Unset and empty differ: unset omits reverse_dns, while a set empty string is sent as "".
  std::optional<std::string> ReverseDNS{};
  // Not optional, so the enum's empty value stands for not given and is left out of the body.
  mode::Enum Mode{};
  std::optional<std::string> Name{};
  // Set, even to an empty list, it is sent: an empty array clears the translators.
  std::optional<std::vector<PortTranslator>> PortTranslators{};
};

// With ID cip-1 and Name web, and the rest untouched, the body is {"name":"web"}; setting
// PortTranslators to an empty list adds "port_translators":[].
constexpr auto describe(std::type_identity<CloudIPOptions>) {
  using O = CloudIPOptions;
  return record("CloudIPOptions", field("ID", "", &O::ID).notSent(),
                field("ReverseDNS", "reverse_dns", &O::ReverseDNS).whenSet(),
                field("Mode", "mode", &O::Mode).omitEmpty(), field("Name", "name", &O::Name).whenSet(),
                field("PortTranslators", "port_translators", &O::PortTranslators).whenSet());
}
KX_RECORD_EXTERN(CloudIPOptions)

// Body of the map action: the identifier of the target.
struct CloudIPAttachment {
  std::string Destination{};
};

// Destination has no omit rule, so an empty one still goes out as a key with an empty string.
constexpr auto describe(std::type_identity<CloudIPAttachment>) {
  return record("CloudIPAttachment", field("Destination", "destination", &CloudIPAttachment::Destination));
}
KX_RECORD_EXTERN(CloudIPAttachment)

[[nodiscard]] kx::Result<std::vector<api::CloudIP>> listCloudIPs(const Client& client,
                                                                 const kx::Context& ctx);
[[nodiscard]] kx::Result<api::CloudIP> getCloudIP(const Client& client, const kx::Context& ctx,
                                                  std::string_view id);
[[nodiscard]] kx::Result<api::CloudIP> createCloudIP(const Client& client, const kx::Context& ctx,
                                                     const api::CloudIPOptions& options);
[[nodiscard]] kx::Result<api::CloudIP> updateCloudIP(const Client& client, const kx::Context& ctx,
                                                     const api::CloudIPOptions& options);
[[nodiscard]] kx::Result<api::CloudIP> destroyCloudIP(const Client& client, const kx::Context& ctx,
                                                      std::string_view id);
// The id is the cloud IP's and the target sits in the attachment: id cip-1 with Destination srv-1
// posts {"destination":"srv-1"} to cloud_ips/cip-1/map.
[[nodiscard]] kx::Result<api::CloudIP> mapCloudIP(const Client& client, const kx::Context& ctx,
                                                  std::string_view id,
                                                  const api::CloudIPAttachment& attachment);
[[nodiscard]] kx::Result<api::CloudIP> unMapCloudIP(const Client& client, const kx::Context& ctx,
                                                    std::string_view id);

}  // namespace api
