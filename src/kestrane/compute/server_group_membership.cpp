#include "kestrane/compute/server_group_membership.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "api/client.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/compute/server_group_removal.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "tf/attribute_writer.h"
#include "tf/go_format.h"
#include "tf/schema_builder.h"
#include "tf/unique_id.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kObjectName = "ServerGroup";

// One add request; an answer lost on the way is settled by reading the group.
kx::Result<api::ServerGroup> addServersToGroup(const kx::Context& ctx, const api::Client& client,
                                               const std::string& groupId,
                                               const std::vector<std::string>& servers) {
  return actOnce<api::ServerGroup>(
      ctx, fmt::format("addition of servers {} to server group {}", tf::goList(servers), groupId),
      [&] { return api::addServersToServerGroup(client, ctx, groupId, memberList(servers)); },
      [&](const kx::Context& c) { return api::getServerGroup(client, c, groupId); },
      [&](const api::ServerGroup& group) {
        return std::ranges::all_of(servers, [&](const std::string& id) {
          return std::ranges::any_of(group.Servers, [&](const api::Server& s) { return s.ID == id; });
        });
      });
}

// The state keeps only the configured servers that are members: other members belong to
// someone else, and configured servers that left are planned back.
tf::Diagnostics setServerGroupMembershipAttributes(tf::ResourceData& d, const api::ServerGroup& group) {
  tf::AttributeWriter w(d);
  w.set("group", group.ID);
  // The list is read before it is overwritten below, because it is the filter: with "a" and "b"
  // listed and a group holding "b", "c" and "d", the state ends up with "b" alone.
  const std::vector<std::string> listed = d.getStringList("servers");
  const std::set<std::string> claimed(listed.begin(), listed.end());
  std::vector<std::string> kept;
  for (const auto& server : group.Servers)
    if (claimed.contains(server.ID)) kept.push_back(server.ID);
  tf::Diagnostics diags = std::move(w).diagnostics();
  // Written apart from the attribute writer so that a failure can name the group in its message.
  // It is added to what the writer collected, so both problems are reported together.
  if (auto s = d.set("servers", kept); !s)
    diags.addError(
        fmt::format("setting server list from group ({}), error: {}", group.ID, s.error().message()));
  return diags;
}

// The elements of a set value that are texts, in the set's order; null counts as empty.
std::vector<std::string> textsOf(const tf::Value& set) {
  std::vector<std::string> out;
  // An unknown set also gives an empty list, and the elements are not touched before this check.
  if (set.isNull() || !set.isKnown()) return out;
  for (const auto& e : set.elements())
    if (!e.isNull() && e.isKnown() && e.type() == tf::Type::string()) out.push_back(e.asString());
  return out;
}

// The elements of `from` that do not occur in `drop`, in their original order. The search is
// linear for each element, which suits short member lists.
std::vector<std::string> without(const std::vector<std::string>& from, const std::vector<std::string>& drop) {
  std::vector<std::string> out;
  for (const auto& s : from)
    if (std::ranges::find(drop, s) == drop.end()) out.push_back(s);
  return out;
}

tf::Diagnostics resourceKestraneServerGroupMembershipRead(const kx::Context& ctx, tf::ResourceData& d,
                                                          const tf::Meta& meta) {
  const std::string groupId = d.getString("group");
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  kx::logf("[DEBUG] {} resource read called for {}", kObjectName, groupId);
  auto group = api::getServerGroup(*client->APIClient, ctx, groupId);
  if (!group) {
    if (!d.isNewResource() && isAPINotFound(group.error())) {
      kx::logf("[WARN] {} not found, removing from state: {}", kObjectName, groupId);
      d.setId("");
      return {};
    }
    return kestraneFromErrList(group.error());
  }
  kx::logf("[DEBUG] setting details from returned object: {}", api::printRecord(*group));
  return setServerGroupMembershipAttributes(d, *group);
}

// A failed add still gives the membership its identifier, so the next run can repair it.
tf::Diagnostics resourceKestraneServerGroupMembershipCreate(const kx::Context& ctx, tf::ResourceData& d,
                                                            const tf::Meta& meta) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  const std::string groupId = d.getString("group");
  auto group = addServersToGroup(ctx, *client->APIClient, groupId, sliceFromStringSet(d, "servers"));
  d.setId(tf::uniqueId());
  if (!group) return kestraneFromErrList(group.error());
  return setServerGroupMembershipAttributes(d, *group);
}

// Removals first, then additions; a failed removal does not stop the additions.
tf::Diagnostics resourceKestraneServerGroupMembershipUpdate(const kx::Context& ctx, tf::ResourceData& d,
                                                            const tf::Meta& meta) {
  if (!d.hasChange("servers")) return resourceKestraneServerGroupMembershipRead(ctx, d, meta);
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  kx::logf("[DEBUG] ServerGroupMembership change detected, updating");
  const std::string groupId = d.getString("group");
  const auto [before, after] = d.getChange("servers");
  const std::vector<std::string> prior = textsOf(before), planned = textsOf(after);
  const std::vector<std::string> removals = without(prior, planned), additions = without(planned, prior);
  kx::logf("[DEBUG] removing servers: {}", tf::goList(removals));
  kx::logf("[DEBUG] adding servers: {}", tf::goList(additions));

  std::optional<api::ServerGroup> last;
  auto keep = [&](kx::Result<api::ServerGroup> answer) {
    if (answer) {
      last = std::move(*answer);
    } else {
      last.reset();
      diags.push_back(kestraneFromErr(answer.error()));
    }
  };
  if (!removals.empty()) keep(removeServersFromGroup(*client->APIClient, ctx, groupId, removals));
  if (!additions.empty()) keep(addServersToGroup(ctx, *client->APIClient, groupId, additions));
  if (last) diags.append(setServerGroupMembershipAttributes(d, *last));
  return diags;
}

// Only the listed servers leave; the group's other members stay.
tf::Diagnostics resourceKestraneServerGroupMembershipDelete(const kx::Context& ctx, tf::ResourceData& d,
                                                            const tf::Meta& meta) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  auto removed =
      removeServersFromGroup(*client->APIClient, ctx, d.getString("group"), sliceFromStringSet(d, "servers"));
  if (!removed) return kestraneFromErrList(removed.error());
  return {};
}

// "group/server1/server2...": the group and the servers to claim.
[[nodiscard]] kx::Status resourceKestraneServerGroupMembershipImport(const kx::Context&, tf::ResourceData& d,
                                                                     const tf::Meta&) {
  const std::string given = d.id();
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t slash = given.find('/', start);
    parts.push_back(given.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2) {
    return kx::fail(fmt::format("unexpected format of ID ({}), expected <group-name>/<server-name1>/...",
                                tf::goQuote(given)));
  }
  // Each part names an object of its own type; a trailing "/" leaves an empty server, which
  // the next read drops.
  for (size_t i = 0; i < parts.size(); ++i) {
    const IdentifierPattern& p = i == 0 ? serverGroupRegexp : serverRegexp;
    if ((i > 0 && parts[i].empty()) || p.matches(parts[i])) continue;
    return kx::fail(fmt::format(
        "cannot import {}: {} {} (matching {}); import takes <group-id>/<server-id1>/... of existing objects",
        tf::goQuote(given), tf::goQuote(parts[i]), p.message, p.pattern));
  }
  tf::AttributeWriter w(d);
  w.set("group", parts[0]);
  w.set("servers", std::vector<std::string>(parts.begin() + 1, parts.end()));
  if (auto written = std::move(w).diagnostics(); written.hasError()) return kx::fail(written[0].summary);
  d.setId(tf::uniqueId());
  return {};
}

}  // namespace

// Ties the functions above to the schema. `servers` needs at least one entry, and `group` forces a
// new resource because update sends both of its requests to a single group and could not move
// servers between two.
tf::Resource resourceKestraneServerGroupMembership() {
  tf::Resource r;
  r.description = "Provides non-exclusive mapping to Kestrane Server Groups";
  r.create = resourceKestraneServerGroupMembershipCreate;
  r.read = resourceKestraneServerGroupMembershipRead;
  r.update = resourceKestraneServerGroupMembershipUpdate;
  r.remove = resourceKestraneServerGroupMembershipDelete;
  r.importer = resourceKestraneServerGroupMembershipImport;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  r.schema = {
      {"group",
       tf::attr::string("Server Group ID").required().forceNew().validate(matchesPattern(serverGroupRegexp))},
      {"servers", tf::attr::stringSet("List of servers to add to group")
                      .required()
                      .minItems(1)
                      .validate(matchesPattern(serverRegexp))},
  };
  return r;
}

}  // namespace kestrane
