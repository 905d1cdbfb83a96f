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

struct Interface : ResourceRef {
  std::string ID{};
  std::string MacAddress{};
  std::string IPv4Address{};
  std::string IPv6Address{};
  // Unlike the text members, this refers to another record, the server the interface belongs to.
  Ref<api::Server> Server{};
};

// The type_identity argument selects this overload by type alone, so no Interface object is needed
// to look up its layout.
constexpr auto describe(std::type_identity<Interface>) {
  using I = Interface;
  return record("Interface", embed<ResourceRef>("ResourceRef"), field("ID", "id", &I::ID),
                field("MacAddress", "mac_address", &I::MacAddress),
                field("IPv4Address", "ipv4_address", &I::IPv4Address),
                field("IPv6Address", "ipv6_address", &I::IPv6Address), field("Server", "server", &I::Server));
}
KX_RECORD_EXTERN(Interface)

class InterfaceOperations {
 public:
  virtual ~InterfaceOperations() = default;

  kx::Result<std::vector<api::Interface>> Interfaces(const kx::Context& ctx) const;
  // Within this class the name Interface means this method, so the record type has to be written
  // api::Interface.
  kx::Result<api::Interface> Interface(const kx::Context& ctx, std::string_view id) const;

 protected:
  // Supplied by the derived class; both requests above go through the client it returns.
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api

#include "api/records.h"
