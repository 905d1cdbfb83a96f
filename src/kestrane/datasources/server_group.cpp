/*
 * Finds one server group by name and description, with the generic read doing the listing and
 * filtering. The attributes are written by setServerGroupAttributes, which is declared with the
 * compute code rather than here, so a change to it reaches this data source too.
 */
#include "kestrane/datasources/server_group.h"

#include "api/server_groups.h"
#include "kestrane/compute/server_group_attributes.h"
#include "kestrane/datasource_lookup.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

std::pair<Predicate<api::ServerGroup>, tf::Diagnostics> findServerGroupFunc(const tf::ResourceData& d) {
  return findByNameAndDescription<api::ServerGroup>(d);
}

}  // namespace

tf::Resource dataSourceKestraneServerGroup() {
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Kestrane Server Group";
  r.read = dataSourceKestraneRead<api::ServerGroup>(&api::listServerGroups, "Server Group",
                                                    setServerGroupAttributes, findServerGroupFunc);
  // There is no `most_recent` argument, so expressions that fit two groups end the read with a
  // diagnostic.
  r.schema = {
      {"default", attr::boolean("Is this the default group for the account?").computed()},
      {"description", attr::string("User Description").optional().computed()},
      {"firewall_policy", attr::string("The firewall policy associated with this server group").computed()},
      {"fqdn", attr::string("Fully Qualified Domain Name").computed()},
      {"name", attr::string("User Label").optional().computed()},
  };
  return r;
}

}  // namespace kestrane
