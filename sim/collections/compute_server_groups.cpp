// Server groups and their membership actions, and the read-only interfaces
// collection. A group that still has members cannot be deleted.
#include <fmt/format.h>

#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"

namespace sim {
namespace {

// Links are stored as ids in underscore fields; here they are looked up and nested, so the answer
// shows the linked objects as they are now.
Json render(Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  Json servers = Json::array();
  for (const auto& id : stringList(stored.value("_servers", Json::array())))
    servers.push_back(serverSummary(c, id));
  out["servers"] = servers;
  std::string policy = stored.value("_firewall_policy", "");
  out["firewall_policy"] = policy.empty()
                               ? Json(nullptr)
                               : c.summary("firewall_policies", policy, {"name", "description", "default"});
  return out;
}

Json* findGroup(Call& c) { return c.owned("server_groups", c.param("id")); }

// Name and description are optional and default to "", but a value of the wrong type is a fault,
// and the new record is then dropped before put() stores it.
Reply createGroup(Call& c) {
  BodyReader in(c.body);
  Json group = c.newRecord("server_groups", "grp", "server_group");
  group.update(Json{{"name", in.text("name").value_or("")},
                    {"description", in.text("description").value_or("")},
                    {"default", false},
                    {"fqdn", group["id"].get<std::string>() + ".gb1.kestrane.cloud"},
                    {"_servers", Json::array()},
                    {"_firewall_policy", ""}});
  if (!in.ok()) return in.invalid();
  return created(render(c, c.state.put("server_groups", std::move(group))));
}

Reply updateGroup(Call& c) {
  Json* group = findGroup(c);
  if (group == nullptr) return notFound("server_group");
  BodyReader in(c.body);
  auto name = in.text("name");
  auto description = in.text("description");
  // Both fields are read before either is written, so a bad description cannot leave a changed
  // name behind. An absent or null field keeps its value; "" clears it.
  if (!in.ok()) return in.invalid();
  if (name) (*group)["name"] = *name;
  if (description) (*group)["description"] = *description;
  return ok(render(c, *group));
}

Reply destroyGroup(Call& c) {
  Json* group = findGroup(c);
  if (group == nullptr) return notFound("server_group");
  const std::string id = c.param("id");
  if (group->value("default", false))
    return badState(fmt::format("server group {} is the default group", id));
  auto members = stringList(group->value("_servers", Json::array()));
  if (!members.empty()) {
    return apiError(422, "server_group_not_empty",
                    {fmt::format("server group {} still has {} server(s)", id, members.size())});
  }
  // The policy holds a link back to its group, which must be cleared or it would name a group that
  // no longer exists.
  if (Json* policy = c.state.find("firewall_policies", group->value("_firewall_policy", ""))) {
    (*policy)["_server_group"] = "";
  }
  releaseCloudIPs(c, "server_group", id);
  // Rendered before erase(), because `group` points into the stored record.
  Json answer = render(c, *group);
  c.state.erase("server_groups", id);
  return ok(answer);
}

// The server identifiers of a member list body {"servers": [{"server": id}, ...]};
// every server must be one of the account's live servers.
std::optional<std::vector<std::string>> memberList(Call& c, BodyReader& in) {
  std::vector<std::string> ids;
  const Json* list = in.array("servers");
  if (list == nullptr) {
    // array() returns nullptr both for a missing list and for a wrong type, but records a fault
    // only for the latter; the check avoids reporting it twice.
    if (in.ok()) in.fault("servers is required");
    return std::nullopt;
  }
  // A malformed entry ends the reading, while unknown servers are collected: two unknown ids give
  // two faults in one answer.
  for (const auto& entry : *list) {
    if (!entry.is_object() || !entry.contains("server") || !entry["server"].is_string()) {
      in.fault("servers must hold objects with a server identifier");
      return std::nullopt;
    }
    std::string id = entry["server"];
    const Json* server = c.owned("servers", id);
    if (server == nullptr || !isLive(*server)) in.fault(fmt::format("server {} not found", id));
    ids.push_back(id);
  }
  if (!in.ok()) return std::nullopt;
  return ids;
}

Reply addServers(Call& c) {
  Json* group = findGroup(c);
  if (group == nullptr) return notFound("server_group");
  BodyReader in(c.body);
  auto ids = memberList(c, in);
  if (!ids) return in.invalid();
  Json& members = (*group)["_servers"];
  for (const auto& id : *ids) {
    // Skips ids already present, also ones repeated in the same request. Other groups are not
    // touched, so a server may belong to several.
    if (!containsValue(members, id)) members.push_back(id);
  }
  return accepted(render(c, *group));
}

// Servers that are not members are passed over, so removing twice is harmless.
Reply removeServers(Call& c) {
  Json* group = findGroup(c);
  if (group == nullptr) return notFound("server_group");
  BodyReader in(c.body);
  // memberList still demands live servers of this account, so a server outside the group is passed
  // over but an unknown id is refused.
  auto ids = memberList(c, in);
  if (!ids) return in.invalid();
  for (const auto& id : *ids) eraseValue((*group)["_servers"], id);
  return accepted(render(c, *group));
}

Reply moveServers(Call& c) {
  Json* group = findGroup(c);
  if (group == nullptr) return notFound("server_group");
  BodyReader in(c.body);
  auto destinationId = in.text("destination");
  auto ids = memberList(c, in);
  if (!destinationId) in.fault("destination is required");
  // This also covers `ids`: memberList leaves a fault whenever it returns no list, so `*ids` is
  // set from here on.
  if (!in.ok()) return in.invalid();
  Json* destination = c.owned("server_groups", *destinationId);
  if (destination == nullptr)
    return unprocessable({fmt::format("server group {} not found", *destinationId)});
  // All ids are checked before the first is moved, so a refusal leaves both groups as they were.
  for (const auto& id : *ids) {
    if (!containsValue((*group)["_servers"], id)) {
      return unprocessable({fmt::format("server {} is not in server group {}", id, c.param("id"))});
    }
  }
  for (const auto& id : *ids) {
    eraseValue((*group)["_servers"], id);
    // For a repeated id the second erase finds nothing and this test stops a second push, so [a,
    // a] moves a once.
    if (!containsValue((*destination)["_servers"], id)) (*destination)["_servers"].push_back(id);
  }
  return accepted(render(c, *group));
}

Json renderInterface(Call& c, const Json& stored) {
  Json out = stored;
  out["server"] = serverSummary(c, stored.value("_server", ""));
  return out;
}

}  // namespace

void addServerGroupRoutes(Router& r) {
  addReadRoutes(r, "server_groups", "server_group", render);
  r.add("POST", "/1.0/server_groups", createGroup);
  r.add("PUT", "/1.0/server_groups/{id}", updateGroup);
  r.add("DELETE", "/1.0/server_groups/{id}", destroyGroup);
  r.add("POST", "/1.0/server_groups/{id}/add_servers", addServers);
  r.add("POST", "/1.0/server_groups/{id}/remove_servers", removeServers);
  r.add("POST", "/1.0/server_groups/{id}/move_servers", moveServers);
}

// Interfaces come and go with their server, in createServer and destroyServer, so no write routes
// are added.
void addInterfaceRoutes(Router& r) { addReadRoutes(r, "interfaces", "interface", renderInterface); }

}  // namespace sim
