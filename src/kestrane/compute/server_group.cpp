#include "kestrane/compute/server_group.h"

#include <fmt/format.h>

#include <chrono>

#include "api/client.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/compute/server_group_attributes.h"
#include "kestrane/compute/server_group_removal.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "tf/go_format.h"
#include "tf/retry.h"
#include "tf/schema_builder.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::ServerGroup, api::ServerGroupOptions)
KX_SAME_NAME_CHECK_EXTERN(api::ServerGroup, api::ServerGroupOptions)

namespace {

using namespace std::chrono_literals;

// Shared by create and update. It never fails; the diagnostics are there because the generic
// operations accept option builders that can.
tf::Diagnostics addUpdateableServerGroupOptions(const tf::ResourceData& d, api::ServerGroupOptions& opts) {
  assignString(d, opts.Name, "name");
  assignString(d, opts.Description, "description");
  return {};
}

// Gives an update its starting options: just the identifier, to which the changeable fields are
// then added.
api::ServerGroupOptions serverGroupFromID(const std::string& id) { return api::ServerGroupOptions{.ID = id}; }

// Gives a failed read the same wording in the delete itself and in the wait for an empty group.
kx::Error retrievalError(const kx::Error& err) {
  return kx::Error(fmt::format("Error retrieving Server Group details: {}", err.message()));
}

// Go's %v of a member list: "{[{srv-aaaaa} {srv-bbbbb}]}".
std::string printMembers(const api::ServerGroupMemberList& members) {
  std::vector<std::string> items;
  for (const auto& m : members.Servers) items.push_back("{" + m.Server + "}");
  return "{" + tf::goList(items) + "}";
}

// Removes every member in one request, then re-reads the group until it is seen empty.
[[nodiscard]] kx::Status clearServerList(const kx::Context& ctx, const api::Client& client,
                                         const kx::Clock& clock, const api::ServerGroup& group,
                                         kx::Duration timeout) {
  const auto servers = idList(group.Servers, [](const api::Server& s) { return s.ID; });
  kx::logf("[INFO] Removing servers {} from server group {}", printMembers(memberList(servers)), group.ID);
  if (auto removed = removeServersFromGroup(client, ctx, group.ID, servers); !removed)
    return kx::fail(
        unlessOpen(removed.error(), fmt::format("Error removing servers from server group {}", group.ID)));
  return tf::retryContext(ctx, clock, timeout, [&]() -> std::optional<tf::RetryError> {
    auto current = api::getServerGroup(client, ctx, group.ID);
    if (!current) return tf::nonRetryableError(retrievalError(current.error()));
    if (current->Servers.empty()) return std::nullopt;
    auto left = idList(current->Servers, [](const api::Server& s) { return s.ID; });
    return tf::retryableError(
        kx::Error(fmt::format("Error: servers {} still in server group {}", tf::goList(left), group.ID)));
  });
}

// The cloud refuses to destroy a group with members, so they are removed first.
tf::CrudFunc resourceKestraneServerGroupClearAndDelete(tf::CrudFunc destroy) {
  return [destroy = std::move(destroy)](const kx::Context& ctx, tf::ResourceData& d,
                                        const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    const api::Client& api = *client->APIClient;
    auto group = api::getServerGroup(api, ctx, d.id());
    if (!group) {
      tf::Diagnostics failed;
      failed.addError(retrievalError(group.error()).message());
      return failed;
    }
    if (!group->Servers.empty()) {
      if (auto cleared = clearServerList(ctx, api, client->clock(), *group, d.timeout("delete")); !cleared)
        return kestraneFromErrList(cleared.error());
    }
    return destroy(ctx, d, meta);
  };
}

}  // namespace

tf::Resource resourceKestraneServerGroup() {
  tf::Resource r;
  r.description = "Provides a Kestrane Server Group resource";
  r.create = resourceKestraneCreate<api::ServerGroup, api::ServerGroupOptions>(
      &api::createServerGroup, "Server Group", addUpdateableServerGroupOptions, setServerGroupAttributes,
      sameName<api::ServerGroup, api::ServerGroupOptions>(std::string(serverGroupTypeName),
                                                          &api::listServerGroups));
  r.read =
      resourceKestraneRead<api::ServerGroup>(&api::getServerGroup, "Server Group", setServerGroupAttributes);
  r.update = resourceKestraneUpdate<api::ServerGroup, api::ServerGroupOptions>(
      &api::updateServerGroup, "Server Group", serverGroupFromID, addUpdateableServerGroupOptions,
      setServerGroupAttributes);
  r.remove = resourceKestraneServerGroupClearAndDelete(
      resourceKestraneDelete<api::ServerGroup>(&api::destroyServerGroup, "Server Group"));
  r.importer = importMatching(serverGroupRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  r.schema = {
      {"default", tf::attr::boolean("Is this the default group for the account?").computed()},
      {"description", tf::attr::string("User editable label").optional()},
      {"firewall_policy",
       tf::attr::string("The firewall policy associated with this server group").computed()},
      {"fqdn", tf::attr::string("Fully Qualified Domain Name").computed()},
      {"name", tf::attr::string("User editable label").optional()},
  };
  return r;
}

}  // namespace kestrane
