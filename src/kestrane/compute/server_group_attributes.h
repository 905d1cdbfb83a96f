// Writes a server group record into resource data; shared by the server group resource
// and the server group data source.
#pragma once

#include "api/server_groups.h"
#include "tf/diagnostics.h"
#include "tf/resource_data.h"

namespace kestrane {

// The identifier, name, description, default flag, FQDN and firewall policy (the empty
// text when none is applied); the members are not written.
[[nodiscard]] tf::Diagnostics setServerGroupAttributes(tf::ResourceData& d, const api::ServerGroup& group);

}  // namespace kestrane
