// Firewall rules: the record, its options and the rule operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Firewall rule as the API returns it. Address, port and protocol values are kept as the text
// received, with no parsing or range check here.
struct FirewallRule : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(FirewallRule)

  std::string ID{};
  std::string Source{};
  // Text rather than a number, so an empty string can stand for no port, which an integer 0 would
  // blur.
  std::string SourcePort{};
  std::string Destination{};
  std::string DestinationPort{};
  std::string Protocol{};
  std::string IcmpTypeName{};
  std::string Description{};
  std::optional<Time> CreatedAt{};
  // Points back to the policy, whose Rules vector holds rules by value. Holding a whole policy
  // here instead would make the two types contain each other.
  Ref<api::FirewallPolicy> FirewallPolicy;

  // An absent CreatedAt yields 0, the same result as a time exactly at the epoch.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// Lists the members with their JSON keys. The auto return type means the body must be seen before
// use, so the definition stays in the header.
constexpr auto describe(std::type_identity<FirewallRule>) {
  using R = FirewallRule;
  return record(
      "FirewallRule", embed<ResourceRef>("ResourceRef"), field("ID", "id", &R::ID),
      field("Source", "source", &R::Source), field("SourcePort", "source_port", &R::SourcePort),
      field("Destination", "destination", &R::Destination),
      field("DestinationPort", "destination_port", &R::DestinationPort),
      field("Protocol", "protocol", &R::Protocol), field("IcmpTypeName", "icmp_type_name", &R::IcmpTypeName),
      field("Description", "description", &R::Description), field("CreatedAt", "created_at", &R::CreatedAt),
      field("FirewallPolicy", "firewall_policy", &R::FirewallPolicy));
}
KX_RECORD_EXTERN(FirewallRule)

struct FirewallRuleOptions {
  // Read on update to find the rule; it has an empty key and is marked notSent, so it is not part
  // of the body.
  std::string ID{};
  // The policy is given as a plain string here, whereas the record holds a Ref. Left empty, it is
  // omitted from the body.
  std::string FirewallPolicy{};
  // From here down the fields are optional, so an update can change some and leave the rest out. A
  // present empty string still counts as set.
  std::optional<std::string> Protocol{};
  std::optional<std::string> Source{};
  std::optional<std::string> SourcePort{};
  std::optional<std::string> Destination{};
  std::optional<std::string> DestinationPort{};
  std::optional<std::string> IcmpTypeName{};
  std::optional<std::string> Description{};
};

constexpr auto describe(std::type_identity<FirewallRuleOptions>) {
  using O = FirewallRuleOptions;
  // Two rules for leaving keys out meet here: omitEmpty goes by the value, whenSet by the presence
  // of one. With FirewallPolicy empty and Source set to "", the body has source but no
  // firewall_policy.
  return record("FirewallRuleOptions", field("ID", "", &O::ID).notSent(),
                field("FirewallPolicy", "firewall_policy", &O::FirewallPolicy).omitEmpty(),
                field("Protocol", "protocol", &O::Protocol).whenSet(),
                field("Source", "source", &O::Source).whenSet(),
                field("SourcePort", "source_port", &O::SourcePort).whenSet(),
                field("Destination", "destination", &O::Destination).whenSet(),
                field("DestinationPort", "destination_port", &O::DestinationPort).whenSet(),
                field("IcmpTypeName", "icmp_type_name", &O::IcmpTypeName).whenSet(),
                field("Description", "description", &O::Description).whenSet());
}
KX_RECORD_EXTERN(FirewallRuleOptions)

[[nodiscard]] kx::Result<std::vector<api::FirewallRule>> listFirewallRules(const Client& client,
                                                                           const kx::Context& ctx);
[[nodiscard]] kx::Result<api::FirewallRule> getFirewallRule(const Client& client, const kx::Context& ctx,
                                                            std::string_view id);
[[nodiscard]] kx::Result<api::FirewallRule> createFirewallRule(const Client& client, const kx::Context& ctx,
                                                               const api::FirewallRuleOptions& options);
[[nodiscard]] kx::Result<api::FirewallRule> updateFirewallRule(const Client& client, const kx::Context& ctx,
                                                               const api::FirewallRuleOptions& options);
// Returns a rule record rather than a bare status, so success carries the record from the reply.
[[nodiscard]] kx::Result<api::FirewallRule> destroyFirewallRule(const Client& client, const kx::Context& ctx,
                                                                std::string_view id);

}  // namespace api
