#include "kestrane/compute/server_group_attributes.h"

#include <fmt/format.h>

#include "api/firewall_policies.h"

namespace kestrane {

tf::Diagnostics setServerGroupAttributes(tf::ResourceData& d, const api::ServerGroup& group) {
  tf::Diagnostics diags;
  auto put = [&](std::string_view key, const auto& value) {
    if (auto s = d.set(key, value); !s) diags.addError(fmt::format("unexpected: {}", s.error().message()));
  };
  d.setId(group.ID);
  put("name", group.Name);
  put("description", group.Description);
  put("default", group.Default);
  put("fqdn", group.Fqdn);
  put("firewall_policy", group.FirewallPolicy ? group.FirewallPolicy->ID : std::string());
  return diags;
}

}  // namespace kestrane
