// Network interfaces of servers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Network interface as the API returns it. It has no options type because this header declares
// list and get but no call that changes an interface.
struct Interface : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(Interface)

  std::string ID{};
  std::string MacAddress{};
  // Addresses stay as text and are not checked here; an empty string means none was given.
  std::string IPv4Address{};
  std::string IPv6Address{};
  Ref<api::Server> Server;
};

constexpr auto describe(std::type_identity<Interface>) {
  using I = Interface;
  // The keys write the address families as ipv4 and ipv6, without an underscore before the digit,
  // and must match the API's spelling.
  return record("Interface", embed<ResourceRef>("ResourceRef"), field("ID", "id", &I::ID),
                field("MacAddress", "mac_address", &I::MacAddress),
                field("IPv4Address", "ipv4_address", &I::IPv4Address),
                field("IPv6Address", "ipv6_address", &I::IPv6Address), field("Server", "server", &I::Server));
}
KX_RECORD_EXTERN(Interface)

[[nodiscard]] kx::Result<std::vector<api::Interface>> listInterfaces(const Client& client,
                                                                     const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Interface> getInterface(const Client& client, const kx::Context& ctx,
                                                      std::string_view id);

}  // namespace api
