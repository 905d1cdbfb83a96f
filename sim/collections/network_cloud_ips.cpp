// Cloud IPs: public addresses, created "unmapped", mapped onto an interface (or a
// server, through its first interface), a server group, a load balancer or a
// database server; the status follows a map or unmap after the state delay.
#include <fmt/format.h>

#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"

namespace sim {
namespace {

// Mapping kinds by identifier prefix, with the collection that holds the target.
struct TargetKind {
  // The prefix is matched against the start of the destination, the kind is what gets stored in
  // `_target_kind`, and the collection is where the target is looked up. A new kind also needs a
  // branch and a key in render.
  std::string_view prefix, kind, collection;
};
constexpr TargetKind kTargets[] = {
    {"int-", "interface", "interfaces"},
    {"grp-", "server_group", "server_groups"},
    {"lba-", "load_balancer", "load_balancers"},
    {"dbs-", "database_server", "database_servers"},
};

Json render(Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  // All five keys are set to null first, so an answer always has each of them whatever the mapping
  // is.
  for (const char* key : {"interface", "server", "server_group", "load_balancer", "database_server"}) {
    out[key] = nullptr;
  }
  const std::string kind = stored.value("_target_kind", "");
  const std::string target = stored.value("_target", "");
  if (kind == "interface") {
    out["interface"] = c.summary("interfaces", target, {"mac_address", "ipv4_address", "ipv6_address"});
    // An interface mapping also fills `server`, from the interface's `_server`. If the interface
    // is no longer there, `server` stays null.
    if (const Json* iface = c.lookup("interfaces", target)) {
      out["server"] = serverSummary(c, iface->value("_server", ""));
    }
  } else if (kind == "server_group") {
    out["server_group"] = serverGroupSummary(c, target);
  } else if (kind == "load_balancer") {
    out["load_balancer"] = c.summary("load_balancers", target, {"name", "status"});
  } else if (kind == "database_server") {
    out["database_server"] = c.summary("database_servers", target, {"name", "status"});
  }
  return out;
}

Json* findCloudIP(Call& c) { return c.owned("cloud_ips", c.param("id")); }

// After the state delay the status follows the mapping, whatever it is by then.
void settleMapping(const Call& c, std::string id) {
  // The id is captured by value and the record looked up again, because the address may have been
  // destroyed in the meantime. If an address is mapped and then unmapped before the first delay is
  // over, both callbacks find an empty `_target` and write "unmapped".
  c.later([id = std::move(id)](State& s) {
    if (Json* o = s.find("cloud_ips", id))
      (*o)["status"] = o->value("_target", "").empty() ? "unmapped" : "mapped";
  });
}

// Returns nullopt when there is no list to apply, which leaves the stored translators alone; an
// empty list gives an empty array and so clears them.
std::optional<Json> portTranslators(BodyReader& in) {
  const Json* list = in.array("port_translators");
  if (list == nullptr) return std::nullopt;
  Json out = Json::array();
  for (const auto& entry : *list) {
    BodyReader pt(entry);
    auto incoming = pt.number("incoming", 65535);
    auto outgoing = pt.number("outgoing", 65535);
    auto protocol = pt.text("protocol");
    // The limit passed to the reader covers only the upper end, so port 0 has to be refused here.
    if (!incoming || *incoming == 0 || !outgoing || *outgoing == 0) {
      in.fault("port translators need incoming and outgoing ports from 1 to 65535");
    }
    if (protocol && *protocol != "tcp" && *protocol != "udp")
      in.fault("port translator protocol must be tcp or udp");
    for (const auto& e : pt.errors()) in.fault("port_translators: " + e);
    // The zeros stand in only for ports already faulted above, and the callers drop the whole
    // draft on a fault. A missing protocol becomes tcp.
    out.push_back(Json{{"incoming", incoming.value_or(0)},
                       {"outgoing", outgoing.value_or(0)},
                       {"protocol", protocol.value_or("tcp")}});
  }
  return out;
}

// Values are written even when they raise a fault, so the caller must pass a draft and test
// `in.ok()` before storing it. An empty `reverse_dns` brings back the generated name kept in
// `_default_reverse_dns`.
void applyUpdatable(BodyReader& in, Json& cip) {
  if (auto v = in.text("name")) cip["name"] = *v;
  if (auto v = in.text("reverse_dns"))
    cip["reverse_dns"] = v->empty() ? cip["_default_reverse_dns"] : Json(*v);
  if (auto v = in.text("mode")) {
    if (*v != "nat" && *v != "route") in.fault("mode must be nat or route");
    cip["mode"] = *v;
  }
  if (auto v = portTranslators(in)) cip["port_translators"] = *v;
}

// Builds the record without storing it; createCloudIP and allocateCloudIPFor put it into the state
// themselves.
Json newCloudIP(Call& c) {
  Json cip = c.newRecord("cloud_ips", "cip", "cloud_ip");
  std::string digits = randomToken(4);
  // The casts keep the remainder from going negative where char is signed. So a lies in 20 to 219
  // and b in 2 to 251, and both fit one part of an IPv4 address. The characters 'a' (97) and 'b'
  // (98) give a = 117 and b = 100, which the IPv6 form below writes in hex as 7564.
  int a = static_cast<unsigned char>(digits[0]) % 200 + 20,
      b = static_cast<unsigned char>(digits[1]) % 250 + 2;
  std::string ipv4 = fmt::format("109.107.{}.{}", a, b);
  std::string reverse = fmt::format("cip-109-107-{}-{}.gb1.kestrane.cloud", a, b);
  cip.update(Json{{"name", ""},
                  {"public_ip", ipv4},
                  {"public_ipv4", ipv4},
                  {"public_ipv6", fmt::format("2a02:1348:ffff:ffff::6d6b:{:x}{:02x}", a, b)},
                  {"status", "unmapped"},
                  {"reverse_dns", reverse},
                  {"fqdn", cip["id"].get<std::string>() + ".gb1.kestrane.cloud"},
                  {"mode", "nat"},
                  {"port_translators", Json::array()},
                  {"_default_reverse_dns", reverse},
                  {"_target_kind", ""},
                  {"_target", ""}});
  return cip;
}

Reply createCloudIP(Call& c) {
  BodyReader in(c.body);
  Json cip = newCloudIP(c);
  applyUpdatable(in, cip);
  // Tested before the put, so a faulty body leaves no address behind.
  if (!in.ok()) return in.invalid();
  return created(render(c, c.state.put("cloud_ips", std::move(cip))));
}

Reply updateCloudIP(Call& c) {
  Json* cip = findCloudIP(c);
  if (cip == nullptr) return notFound("cloud_ip");
  BodyReader in(c.body);
  // Edits a copy, so that a fault in a later field does not leave earlier fields changed.
  Json changed = *cip;
  applyUpdatable(in, changed);
  if (!in.ok()) return in.invalid();
  *cip = std::move(changed);
  return ok(render(c, *cip));
}

// A mapped address must be unmapped before it can be released.
Reply destroyCloudIP(Call& c) {
  Json* cip = findCloudIP(c);
  if (cip == nullptr) return notFound("cloud_ip");
  if (!cip->value("_target", "").empty()) {
    return badState(fmt::format("cloud IP {} is mapped and must be unmapped first", c.param("id")));
  }
  // Rendered before the erase, since `cip` points at the record about to go.
  Json answer = render(c, *cip);
  c.state.erase("cloud_ips", c.param("id"));
  return ok(answer);
}

// `_target` is set at once while the status follows later, so the answer still shows the old
// status, and a second map is refused even during the delay.
Reply mapCloudIP(Call& c) {
  Json* cip = findCloudIP(c);
  if (cip == nullptr) return notFound("cloud_ip");
  BodyReader in(c.body);
  auto destination = in.text("destination");
  if (!destination) in.fault("destination is required");
  if (!in.ok()) return in.invalid();
  if (!cip->value("_target", "").empty()) {
    return badState(fmt::format("cloud IP {} is already mapped", c.param("id")));
  }
  std::string target = *destination;
  // A server is reached through its first interface.
  if (target.starts_with("srv-")) {
    // An unknown server, or one without interfaces, leaves the target empty; that matches no
    // prefix below and ends in the "cannot be found" answer. A server with interfaces int-1 and
    // int-2 is mapped as int-1, with the kind "interface".
    const Json* server = c.owned("servers", target);
    auto interfaces = server != nullptr ? stringList(server->value("_interfaces", Json::array()))
                                        : std::vector<std::string>{};
    target = interfaces.empty() ? "" : interfaces.front();
  }
  for (const auto& t : kTargets) {
    if (!target.starts_with(t.prefix)) continue;
    const Json* object = c.owned(t.collection, target);
    // The prefixes differ from each other, so no other row could match, and leaving the loop leads
    // to the refusal below.
    if (object == nullptr || !isLive(*object)) break;
    (*cip)["_target_kind"] = t.kind;
    (*cip)["_target"] = target;
    settleMapping(c, c.param("id"));
    return accepted(render(c, *cip));
  }
  // Names the destination as the caller sent it, not the interface it was resolved to.
  return unprocessable({fmt::format("destination {} cannot be found", *destination)});
}

// Kind and target are cleared together, as render goes by the kind while the other checks go by
// the target.
Reply unmapCloudIP(Call& c) {
  Json* cip = findCloudIP(c);
  if (cip == nullptr) return notFound("cloud_ip");
  if (cip->value("_target", "").empty())
    return badState(fmt::format("cloud IP {} is not mapped", c.param("id")));
  (*cip)["_target_kind"] = "";
  (*cip)["_target"] = "";
  settleMapping(c, c.param("id"));
  return accepted(render(c, *cip));
}

}  // namespace

// The link lookup goes by target id alone, so the kind is compared here as well.
Json cloudIPsMappedTo(const Call& c, std::string_view kind, std::string_view id) {
  Json out = Json::array();
  for (const Json* cip : c.state.linked("cloud_ips", "_target", id)) {
    if (cip->value("_target_kind", "") == kind) out.push_back(cloudIPSummary(*cip));
  }
  return out;
}

// Sets the status at once instead of after the delay. A callback still waiting from an earlier map
// finds the empty target and writes "unmapped" again.
void releaseCloudIPs(const Call& c, std::string_view kind, std::string_view id) {
  for (Json* cip : c.state.all("cloud_ips")) {
    if (cip->value("_target_kind", "") == kind && cip->value("_target", "") == id) {
      (*cip)["_target_kind"] = "";
      (*cip)["_target"] = "";
      (*cip)["status"] = "unmapped";
    }
  }
}

void allocateCloudIPFor(Call& c, std::string_view interfaceId) {
  Json cip = newCloudIP(c);
  cip["_target_kind"] = "interface";
  cip["_target"] = interfaceId;
  // The id is copied out before the record is moved into the state, because settleMapping still
  // needs it.
  std::string id = cip["id"];
  c.state.put("cloud_ips", std::move(cip));
  settleMapping(c, id);
}

// The mapping changes through its own two routes; the PUT handler does not touch it.
void addCloudIPRoutes(Router& r) {
  addReadRoutes(r, "cloud_ips", "cloud_ip", render);
  r.add("POST", "/1.0/cloud_ips", createCloudIP);
  r.add("PUT", "/1.0/cloud_ips/{id}", updateCloudIP);
  r.add("DELETE", "/1.0/cloud_ips/{id}", destroyCloudIP);
  r.add("POST", "/1.0/cloud_ips/{id}/map", mapCloudIP);
  r.add("POST", "/1.0/cloud_ips/{id}/unmap", unmapCloudIP);
}

}  // namespace sim
