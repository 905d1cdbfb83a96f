/*
 * Copies a server group record into Terraform state, identifier first, and returns the diagnostics
 * gathered along the way.
 */
#include "kestrane/compute/server_group_attributes.h"

#include "api/firewall_policies.h"
#include "tf/attribute_writer.h"

namespace kestrane {

tf::Diagnostics setServerGroupAttributes(tf::ResourceData& d, const api::ServerGroup& group) {
  d.setId(group.ID);
  tf::AttributeWriter w(d);
  w.set("name", group.Name);
  w.set("description", group.Description);
  w.set("default", group.Default);
  w.set("fqdn", group.Fqdn);
  // A group without a policy gets an empty string, clearing any earlier value.
  w.set("firewall_policy", group.FirewallPolicy ? group.FirewallPolicy->ID : std::string());
  return std::move(w).diagnostics();
}

}  // namespace kestrane
