// Load balancers: listeners, health check, nodes, certificate or ACME domains;
// "creating" then "active"; node and listener actions take bare JSON arrays.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"

namespace sim {
namespace {

// The fault messages for policies and listener protocols spell out their values by hand, so change
// those texts along with these lists.
constexpr std::string_view kPolicies[] = {"least-connections", "round-robin", "source-address"};
constexpr std::string_view kTlsVersions[] = {"TLSv1.0", "TLSv1.1", "TLSv1.2", "TLSv1.3", "SSLv3"};
constexpr std::string_view kListenerProtocols[] = {"tcp", "http", "https"};
constexpr std::string_view kProxyProtocols[] = {"v1", "v2", "v2-ssl", "v2-ssl-cn"};

// The length comes from the array type, so callers pass just the table. The comparison is exact:
// "TCP" does not match "tcp".
template <std::size_t N>
bool oneOf(std::string_view value, const std::string_view (&list)[N]) {
  return std::ranges::find(list, value) != std::end(list);
}

// Nodes are stored on the balancer as server ids and expanded here. Cloud IPs are not stored on
// it; they are found from the other side, through their mapping.
Json render(Call& c, const Json& stored) {
  Json out = stored;
  const std::string id = stored.value("id", "");
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  Json nodes = Json::array();
  for (const auto& server : stringList(stored.value("_nodes", Json::array())))
    nodes.push_back(serverSummary(c, server));
  out["nodes"] = nodes;
  out["cloud_ips"] = cloudIPsMappedTo(c, "load_balancer", id);
  return out;
}

Json* findBalancer(Call& c) { return c.owned("load_balancers", c.param("id")); }

// Each entry gets its own reader, whose faults are then copied to the request's reader. A missing
// protocol or port raises a fault, so the values read after the `l.ok()` test are present.
std::optional<Json> listener(BodyReader& in, const Json& entry) {
  BodyReader l(entry);
  auto protocol = l.text("protocol");
  auto inPort = l.number("in", 65535);
  auto outPort = l.number("out", 65535);
  auto timeout = l.number("timeout");
  auto proxy = l.text("proxy_protocol");
  if (!entry.is_object()) l.fault("listeners must be objects");
  if (!protocol || !oneOf(*protocol, kListenerProtocols))
    l.fault("listener protocol must be tcp, http or https");
  if (!inPort || *inPort == 0 || !outPort || *outPort == 0) l.fault("listener ports must be from 1 to 65535");
  if (proxy && !proxy->empty() && !oneOf(*proxy, kProxyProtocols))
    l.fault("listener proxy_protocol is not valid");
  for (const auto& e : l.errors()) in.fault(e);
  if (!l.ok()) return std::nullopt;
  Json out{{"protocol", *protocol}, {"in", *inPort}, {"out", *outPort}, {"timeout", timeout.value_or(50000)}};
  out["proxy_protocol"] = proxy && !proxy->empty() ? Json(*proxy) : Json(nullptr);
  // A timeout of 0 means the same as none at all: both give 50000.
  if (out["timeout"] == 0) out["timeout"] = 50000;
  return out;
}

// Stops at the first bad entry. Two listeners may not share an `in` port even with different
// protocols, so tcp on 80 next to http on 80 is refused.
std::optional<Json> listeners(BodyReader& in, const Json& list) {
  Json out = Json::array();
  for (const auto& entry : list) {
    auto l = listener(in, entry);
    if (!l) return std::nullopt;
    for (const auto& existing : out) {
      if (existing["in"] == (*l)["in"]) {
        in.fault(fmt::format("two listeners on port {}", (*l)["in"].get<int>()));
        return std::nullopt;
      }
    }
    out.push_back(*l);
  }
  return out;
}

// Values left out (or 0) take the cloud's defaults.
std::optional<Json> healthcheck(BodyReader& in, const Json& entry) {
  BodyReader h(entry);
  auto type = h.text("type");
  auto port = h.number("port", 65535);
  if (!type || (*type != "tcp" && *type != "http")) h.fault("healthcheck type must be tcp or http");
  if (!port || *port == 0) h.fault("healthcheck port must be from 1 to 65535");
  std::string request = h.text("request").value_or("");
  // May hold placeholders for a missing type or port, but those cases have raised a fault and the
  // object is then not returned.
  Json out{
      {"type", type.value_or("")}, {"port", port.value_or(0)}, {"request", request.empty() ? "/" : request}};
  for (auto [key, fallback] :
       {std::pair{"interval", 5000}, {"timeout", 5000}, {"threshold_up", 3}, {"threshold_down", 3}}) {
    // An interval of 0 or none gives 5000, while a `threshold_up` of 5 stays 5.
    std::uint64_t v = h.number(key).value_or(0);
    out[key] = v == 0 ? fallback : v;
  }
  for (const auto& e : h.errors()) in.fault(e);
  if (!h.ok()) return std::nullopt;
  return out;
}

// Server identifiers of a node list [{"node": "srv-..."}]; each must be a live server.
std::optional<std::vector<std::string>> nodeList(Call& c, BodyReader& in, const Json& list) {
  // A misshapen entry ends the loop because it has no id to go on with, whereas unknown servers
  // are collected so that one answer can name them all.
  std::vector<std::string> ids;
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("node") || !entry["node"].is_string()) {
      in.fault("nodes must be objects with a node identifier");
      return std::nullopt;
    }
    std::string id = entry["node"];
    const Json* server = c.owned("servers", id);
    if (server == nullptr || !isLive(*server)) in.fault(fmt::format("server {} not found", id));
    ids.push_back(id);
  }
  // Looks at the whole reader, so a fault raised earlier for another field also gives nullopt
  // here.
  if (!in.ok()) return std::nullopt;
  return ids;
}

// A stand-in fingerprint: the certificate text is not parsed.
std::string fingerprint(std::string_view pem) {
  // The same text gives the same value within a run, but std::hash may differ between library
  // implementations, so do not compare these across builds. The last part is the text's length in
  // hex: 1200 bytes end in 000004b0.
  std::size_t h = std::hash<std::string_view>{}(pem);
  return fmt::format("{:016x}{:016x}{:08x}", h, h ^ 0x9e3779b97f4a7c15ULL, static_cast<unsigned>(pem.size()));
}

// Shared by create and update. Keys that were not sent leave the draft alone, and some values are
// written in spite of a fault, so the caller must test `in.ok()` before it stores the draft.
void applyOptions(Call& c, BodyReader& in, Json& lb) {
  if (auto v = in.text("name")) lb["name"] = *v;
  if (auto v = in.text("policy")) {
    if (!oneOf(*v, kPolicies)) in.fault("policy must be least-connections, round-robin or source-address");
    lb["policy"] = *v;
  }
  if (auto v = in.text("ssl_minimum_version")) {
    if (!oneOf(*v, kTlsVersions)) in.fault("ssl_minimum_version is not a supported version");
    lb["ssl_minimum_version"] = *v;
  }
  if (auto v = in.flag("https_redirect")) lb["https_redirect"] = *v;
  if (const Json* list = in.array("listeners")) {
    // The list sent replaces the old one as a whole. On a fault the draft keeps its former list
    // and the reader holds the reason.
    if (auto l = listeners(in, *list)) {
      if (l->empty()) in.fault("at least one listener is required");
      lb["listeners"] = *l;
    }
  }
  if (in.has("healthcheck")) {
    // The health check is replaced, not merged: an update that leaves out `interval` sets it back
    // to 5000 even if another value was stored.
    if (auto h = healthcheck(in, c.body["healthcheck"])) lb["healthcheck"] = *h;
  }
  if (const Json* list = in.array("nodes")) {
    if (auto ids = nodeList(c, in, *list)) lb["_nodes"] = *ids;
  }
  // There are three cases: no `certificate_pem` leaves the certificate alone, empty text removes
  // it and forgets that a key was given, and other text installs a new one.
  auto pem = in.text("certificate_pem");
  auto key = in.text("certificate_private_key");
  if (pem && !pem->empty()) {
    if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos)
      in.fault("certificate_pem is not a PEM certificate");
    // A renewed certificate may keep the key given before; the key itself is not kept.
    if (key ? key->find("PRIVATE KEY-----") == std::string::npos : !lb.value("_has_private_key", false)) {
      // Raised when the key sent lacks the PEM marker, or when none is sent and none was accepted
      // before. An empty key counts as sent, so it is refused even on a renewal.
      in.fault("certificate_private_key must hold the PEM private key of the certificate");
    }
    lb["_has_private_key"] = true;
    // Both dates are counted from the simulated call's time, 365 days apart, and not read from the
    // certificate.
    lb["certificate"] = Json{{"fingerprint", fingerprint(*pem)},
                             {"issued_at", Call::timestamp(c.now())},
                             {"expires_at", Call::timestamp(c.now() + std::chrono::days(365))}};
  } else if (pem) {
    lb["certificate"] = nullptr;
    lb["_has_private_key"] = false;
  }
  if (auto domains = in.texts("domains")) {
    // An empty list switches ACME off. Any other list is built anew, so domains that were listed
    // before also start again at "verifying".
    if (domains->empty()) {
      lb["acme"] = nullptr;
    } else {
      Json entries = Json::array();
      for (const auto& d : *domains)
        entries.push_back(Json{{"identifier", d}, {"status", "verifying"}, {"last_message", ""}});
      lb["acme"] = Json{{"certificate", nullptr}, {"domains", entries}};
    }
  }
}

Reply createBalancer(Call& c) {
  BodyReader in(c.body);
  Json lb = c.newRecord("load_balancers", "lba", "load_balancer");
  lb.update(Json{{"name", ""},
                 {"status", "creating"},
                 {"locked", false},
                 {"https_redirect", false},
                 {"ssl_minimum_version", "TLSv1.2"},
                 {"buffer_size", 4096},
                 {"policy", "least-connections"},
                 {"listeners", Json::array()},
                 {"certificate", nullptr},
                 {"acme", nullptr},
                 {"deleted_at", nullptr},
                 {"_nodes", Json::array()}});
  applyOptions(c, in, lb);
  // applyOptions objects to an empty list only if one was sent; this catches a body without the
  // key. Testing `in.ok()` first avoids a second message when the listeners were sent but faulty.
  if (in.ok() && lb["listeners"].empty()) in.fault("at least one listener is required");
  if (!in.ok()) return in.invalid();
  // Needs the test above, as it reads the first listener. The check goes to the port behind the
  // balancer: a listener with `in` 443 and `out` 8080 gets a tcp check on 8080.
  if (!lb.contains("healthcheck")) {
    lb["healthcheck"] = Json{{"type", "tcp"},      {"port", lb["listeners"][0]["out"]},
                             {"request", "/"},     {"interval", 5000},
                             {"timeout", 5000},    {"threshold_up", 3},
                             {"threshold_down", 3}};
  }
  // Copied before the record is moved into the state, for the status change below.
  std::string id = lb["id"];
  Json& stored = c.state.put("load_balancers", std::move(lb));
  advanceStatus(c, "load_balancers", id, "creating", "active");
  return accepted(render(c, stored));
}

Reply updateBalancer(Call& c) {
  Json* lb = findBalancer(c);
  if (lb == nullptr) return notFound("load_balancer");
  if (!isLive(*lb)) return badState(fmt::format("load balancer {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  // As all options are applied to a copy, one bad field leaves the stored balancer as it was.
  Json changed = *lb;
  applyOptions(c, in, changed);
  if (!in.ok()) return in.invalid();
  *lb = std::move(changed);
  return accepted(render(c, *lb));
}

Reply destroyBalancer(Call& c) {
  Json* lb = findBalancer(c);
  if (lb == nullptr) return notFound("load_balancer");
  const std::string id = c.param("id");
  // The lock is tested before the deleted state, so a locked balancer gets the locked answer
  // first.
  if (lb->value("locked", false)) return lockedReply("load_balancer", id);
  if (!isLive(*lb)) return badState(fmt::format("load balancer {} is already deleted", id));
  // Frees the addresses mapped to this balancer; otherwise they would count as mapped, and
  // destroyCloudIP would refuse them until they were unmapped.
  releaseCloudIPs(c, "load_balancer", id);
  retire(c, "load_balancers", id);
  // `lb` is read again after retire, so this relies on the record staying in its collection during
  // that call.
  return accepted(render(c, *lb));
}

// The node and listener actions: the body must be a bare JSON array.
Reply listAction(Call& c, const std::function<Reply(Json& lb, BodyReader& in)>& action) {
  // Runs the checks the four actions share, in a fixed order: balancer found, body an array,
  // balancer live. The action then gets the stored record itself and not a draft, so what it
  // writes takes effect at once.
  Json* lb = findBalancer(c);
  if (lb == nullptr) return notFound("load_balancer");
  if (!c.body.is_array()) return badBody("the body must be a JSON array");
  if (!isLive(*lb)) return badState(fmt::format("load balancer {} has been deleted", c.param("id")));
  // The body is an array and has no keys to read, so the reader is given an empty object; being
  // constant, one object can serve all calls.
  static const Json kNoKeys = Json::object();
  BodyReader in(kNoKeys);  // collects the faults of the array's entries
  return action(*lb, in);
}

Reply addNodes(Call& c) {
  return listAction(c, [&](Json& lb, BodyReader& in) -> Reply {
    auto ids = nodeList(c, in, c.body);
    if (!ids) return in.invalid();
    // Tests against the growing list, so repeats within the body are dropped too: srv-1 stored and
    // srv-1, srv-2, srv-2 sent gives srv-1, srv-2.
    for (const auto& id : *ids) {
      if (!containsValue(lb["_nodes"], id)) lb["_nodes"].push_back(id);
    }
    return accepted(render(c, lb));
  });
}

Reply removeNodes(Call& c) {
  return listAction(c, [&](Json& lb, BodyReader& in) -> Reply {
    auto ids = nodeList(c, in, c.body);
    if (!ids) return in.invalid();
    // All ids are checked before the first is erased, so one server that is not a node refuses the
    // request and leaves the list whole.
    for (const auto& id : *ids) {
      if (!containsValue(lb["_nodes"], id))
        return unprocessable({fmt::format("server {} is not a node", id)});
    }
    for (const auto& id : *ids) eraseValue(lb["_nodes"], id);
    return accepted(render(c, lb));
  });
}

Reply addListeners(Call& c) {
  return listAction(c, [&](Json& lb, BodyReader& in) -> Reply {
    // Old and new listeners are checked together in a copy, which is how a clash with a port
    // already in use is found. The stored list is replaced only when the combined one passes.
    Json all = lb["listeners"];
    for (const auto& l : c.body) all.push_back(l);
    auto checked = listeners(in, all);
    if (!checked) return in.invalid();
    lb["listeners"] = *checked;
    return accepted(render(c, lb));
  });
}

// A listener is named by its `in` port (and its protocol, when given).
Reply removeListeners(Call& c) {
  return listAction(c, [&](Json& lb, BodyReader& in) -> Reply {
    Json& current = lb["listeners"];
    for (const auto& l : c.body) {
      // An entry must be an object with `in`. Ports are unique within a balancer, so at most one
      // listener fits, and a protocol can only narrow that: http on 80 does not match a tcp
      // listener on 80.
      auto it = std::ranges::find_if(current, [&](const Json& e) {
        return l.is_object() && l.contains("in") && e["in"] == l["in"] &&
               (!l.contains("protocol") || e["protocol"] == l["protocol"]);
      });
      if (it == current.end()) return unprocessable({fmt::format("no listener matches {}", l.dump())});
      current.erase(it);
    }
    return accepted(render(c, lb));
  });
}

}  // namespace

// Goes through every balancer in the state, whichever account it belongs to, and takes the server
// out of its node list.
void dropLoadBalancerNode(const Call& c, std::string_view serverId) {
  for (Json* lb : c.state.all("load_balancers")) eraseValue((*lb)["_nodes"], serverId);
}

void addLoadBalancerRoutes(Router& r) {
  // The read and lock routes are handed the same render that the handlers above use for their
  // answers.
  addReadRoutes(r, "load_balancers", "load_balancer", render);
  r.add("POST", "/1.0/load_balancers", createBalancer);
  r.add("PUT", "/1.0/load_balancers/{id}", updateBalancer);
  r.add("DELETE", "/1.0/load_balancers/{id}", destroyBalancer);
  addLockRoutes(r, "load_balancers", "load_balancer", render);
  r.add("POST", "/1.0/load_balancers/{id}/add_nodes", addNodes);
  r.add("POST", "/1.0/load_balancers/{id}/remove_nodes", removeNodes);
  r.add("POST", "/1.0/load_balancers/{id}/add_listeners", addListeners);
  r.add("POST", "/1.0/load_balancers/{id}/remove_listeners", removeListeners);
}

}  // namespace sim
