#include "kestrane/network/load_balancer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/enums/balancingpolicy/balancingpolicy.h"
#include "api/enums/healthchecktype/healthchecktype.h"
#include "api/enums/listenerprotocol/listenerprotocol.h"
#include "api/enums/loadbalancerstatus/loadbalancerstatus.h"
#include "api/enums/proxyprotocol/proxyprotocol.h"
#include "api/load_balancers.h"
#include "kestrane/block_fields.h"
#include "kestrane/resource_kestrane_context_funcs.h"
#include "kestrane/util.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kObjectName = "Load Balancer";
constexpr int64_t kDefaultListenerTimeout = 50000;

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

tf::Value mapFromListeners(const std::vector<api::LoadBalancerListener>& listeners) {
  std::vector<tf::Value> entries;
  for (const auto& l : listeners) {
    entries.push_back(tf::Value::object(
        {{"protocol", tf::Value::string(api::listenerprotocol::String(l.Protocol))},
         {"in", tf::Value::number(int64_t{l.In})},
         {"out", tf::Value::number(int64_t{l.Out})},
         {"timeout", tf::Value::number(int64_t{l.Timeout})},
         {"proxy_protocol", tf::Value::string(api::proxyprotocol::String(l.ProxyProtocol))}}));
  }
  return tf::Value::tuple(std::move(entries));
}

tf::Value mapFromHealthcheck(const api::LoadBalancerHealthcheck& h) {
  return tf::Value::tuple(
      {tf::Value::object({{"type", tf::Value::string(api::healthchecktype::String(h.Type))},
                          {"port", tf::Value::number(int64_t{h.Port})},
                          {"request", tf::Value::string(h.Request)},
                          {"interval", tf::Value::number(int64_t{h.Interval})},
                          {"timeout", tf::Value::number(int64_t{h.Timeout})},
                          {"threshold_up", tf::Value::number(int64_t{h.ThresholdUp})},
                          {"threshold_down", tf::Value::number(int64_t{h.ThresholdDown})}})});
}

// The certificate and private key are never written: the state keeps the digests of
// what was configured.
tf::Diagnostics setLoadBalancerAttributes(tf::ResourceData& d, const api::LoadBalancer& lb) {
  tf::Diagnostics diags;
  auto put = [&](std::string_view key, const auto& value) {
    if (auto s = d.set(key, value); !s) diags.addError(fmt::format("unexpected: {}", s.error().message()));
  };
  d.setId(lb.ID);
  put("name", lb.Name);
  put("status", api::loadbalancerstatus::String(lb.Status));
  put("locked", lb.Locked);
  put("policy", api::balancingpolicy::String(lb.Policy));
  put("buffer_size", int64_t{lb.BufferSize});
  put("https_redirect", lb.HTTPSRedirect);
  put("ssl_minimum_version", lb.SslMinimumVersion);
  put("sslv3", false);
  std::vector<std::string> domains;
  if (lb.Acme)
    for (const auto& domain : lb.Acme->Domains) domains.push_back(domain.Identifier);
  put("domains", domains);
  put("nodes", idList(lb.Nodes, [](const api::Server& s) { return s.ID; }));
  put("listener", mapFromListeners(lb.Listeners));
  kx::logf("[DEBUG] Healthcheck details are {}", api::printRecord(lb.Healthcheck));
  put("healthcheck", mapFromHealthcheck(lb.Healthcheck));
  kx::logf("[DEBUG] Certificate details are {}", api::printRecord(lb.Certificate));
  return diags;
}

std::vector<api::LoadBalancerListener> expandListeners(const std::vector<tf::Value>& elements) {
  std::vector<api::LoadBalancerListener> out;
  for (const auto& e : elements) {
    api::LoadBalancerListener l;
    // Texts that do not parse leave code 0, which is not sent.
    (void)api::listenerprotocol::UnmarshalText(l.Protocol, blockString(e, "protocol"));
    l.In = static_cast<uint16_t>(blockInt(e, "in"));
    l.Out = static_cast<uint16_t>(blockInt(e, "out"));
    l.Timeout = static_cast<uint32_t>(blockInt(e, "timeout"));
    (void)api::proxyprotocol::UnmarshalText(l.ProxyProtocol, blockString(e, "proxy_protocol"));
    out.push_back(l);
  }
  return out;
}

// Listeners and nodes always go as whole lists: the update replaces what the balancer has.
void assignListeners(const tf::ResourceData& d, std::vector<api::LoadBalancerListener>& listeners) {
  if (d.hasChange("listener")) listeners = expandListeners(d.get("listener").elements());
}

void assignNodes(const tf::ResourceData& d, std::vector<api::LoadBalancerNode>& nodes) {
  if (!d.hasChange("nodes")) return;
  nodes.clear();
  for (const auto& id : d.getStringList("nodes")) nodes.push_back(api::LoadBalancerNode{.Node = id});
}

tf::Diagnostics assignHealthCheck(const tf::ResourceData& d,
                                  std::optional<api::LoadBalancerHealthcheck>& check) {
  if (!d.hasChange("healthcheck")) return {};
  const tf::Value list = d.get("healthcheck");
  const tf::Value block =
      list.isNull() || !list.isKnown() || list.length() == 0 ? tf::Value() : list.elements()[0];
  tf::Diagnostics diags;
  api::LoadBalancerHealthcheck h;
  h.Port = static_cast<uint16_t>(blockInt(block, "port"));
  if (auto type = api::enums::parse<api::healthchecktype::Enum>(blockString(block, "type"))) {
    h.Type = *type;
  } else {
    diags.push_back(kestraneFromErr(type.error()));
  }
  h.Request = blockString(block, "request");
  h.Interval = static_cast<uint32_t>(blockInt(block, "interval"));
  h.Timeout = static_cast<uint32_t>(blockInt(block, "timeout"));
  h.ThresholdUp = static_cast<uint32_t>(blockInt(block, "threshold_up"));
  h.ThresholdDown = static_cast<uint32_t>(blockInt(block, "threshold_down"));
  check = h;
  return diags;
}

tf::Diagnostics addUpdateableLoadBalancerOptions(const tf::ResourceData& d, api::LoadBalancerOptions& opts) {
  assignString(d, opts.Name, "name");
  assignEnum(d, opts.Policy, "policy");
  assignString(d, opts.CertificatePem, "certificate_pem");
  assignString(d, opts.CertificatePrivateKey, "certificate_private_key");
  assignString(d, opts.SslMinimumVersion, "ssl_minimum_version");
  assignBool(d, opts.HTTPSRedirect, "https_redirect");
  // An emptied set is sent as an empty array, which clears the domains.
  assignStringSet(d, opts.Domains, "domains");
  assignListeners(d, opts.Listeners);
  assignNodes(d, opts.Nodes);
  return assignHealthCheck(d, opts.Healthcheck);
}

// The private key is never logged, here or in the printed options record.
void outputLoadBalancerOptions(const api::LoadBalancerOptions& opts) {
  if (opts.Name) kx::logf("[DEBUG] Load Balancer Name {}", *opts.Name);
  if (!opts.Nodes.empty()) kx::logf("[DEBUG] Load Balancer Nodes {}", api::printRecord(opts.Nodes));
  if (opts.Policy != api::balancingpolicy::Enum{})
    kx::logf("[DEBUG] Load Balancer Policy {}", api::balancingpolicy::String(opts.Policy));
  if (!opts.Listeners.empty())
    kx::logf("[DEBUG] Load Balancer Listeners {}", api::printRecord(opts.Listeners));
  if (opts.Healthcheck) kx::logf("[DEBUG] Load Balancer Healthcheck {}", api::printRecord(*opts.Healthcheck));
  if (opts.Domains) kx::logf("[DEBUG] Load Balancer Domains {}", api::printRecord(*opts.Domains));
  if (opts.CertificatePem) kx::logf("[DEBUG] Load Balancer CertificatePem {}", *opts.CertificatePem);
}

api::LoadBalancerOptions loadBalancerFromID(const std::string& id) {
  return api::LoadBalancerOptions{.ID = id};
}

bool loadBalancerUnavailable(const api::LoadBalancer& lb) {
  using api::loadbalancerstatus::Enum;
  return lb.Status == Enum::Deleted || lb.Status == Enum::Failed;
}

std::function<tf::RefreshResult()> loadBalancerStateRefresh(const api::Client& client, const kx::Context& ctx,
                                                            const std::string& id) {
  return [&client, ctx, id]() -> tf::RefreshResult {
    auto lb = client.LoadBalancer(ctx, id);
    if (!lb) {
      kx::logf("Error on Load Balancer State Refresh: {}", lb.error().message());
      return {.object = {}, .state = "", .error = lb.error()};
    }
    std::string state = api::loadbalancerstatus::String(lb->Status);
    return {.object = std::move(*lb), .state = std::move(state), .error = std::nullopt};
  };
}

int resourceKestraneLbListenerHash(const tf::Value& element) {
  return HashcodeString(fmt::format(
      "{}-{}-{}-{}-{}-", blockInt(element, "in"), lower(blockString(element, "protocol")),
      lower(blockString(element, "proxy_protocol")), blockInt(element, "out"), blockInt(element, "timeout")));
}

tf::Attribute attribute(tf::ValueType type, std::string description) {
  tf::Attribute a;
  a.type = type;
  a.description = std::move(description);
  return a;
}

tf::Attribute optional(tf::ValueType type, std::string description, tf::ValidateFunc validate = nullptr) {
  tf::Attribute a = attribute(type, std::move(description));
  a.optional = true;
  a.validate = std::move(validate);
  return a;
}

tf::Attribute optionalComputed(tf::ValueType type, std::string description,
                               tf::ValidateFunc validate = nullptr) {
  tf::Attribute a = optional(type, std::move(description), std::move(validate));
  a.computed = true;
  return a;
}

tf::Attribute required(tf::ValueType type, std::string description, tf::ValidateFunc validate = nullptr) {
  tf::Attribute a = attribute(type, std::move(description));
  a.required = true;
  a.validate = std::move(validate);
  return a;
}

tf::Attribute stringSet(tf::Attribute a, tf::ValidateFunc validate) {
  a.elem = std::make_shared<tf::Attribute>();
  a.elem->type = tf::ValueType::String;
  a.elem->validate = std::move(validate);
  return a;
}

tf::Attribute block(tf::Attribute a, tf::SchemaMap fields) {
  a.elemResource = std::make_shared<tf::Resource>();
  a.elemResource->schema = std::move(fields);
  return a;
}

tf::SchemaMap healthcheckSchema() {
  namespace v = tf::validation;
  using T = tf::ValueType;
  return {
      {"interval", optionalComputed(T::Int, "How often to check in milliseconds", v::IntAtLeast(0))},
      {"port", required(T::Int, "Port on server to connect to for healthcheck", v::IntBetween(1, 65535))},
      {"request", optionalComputed(T::String, "HTTP path to check if http type healthcheck",
                                   v::StringIsNotWhiteSpace())},
      {"threshold_down",
       optionalComputed(T::Int,
                        "How many checks have to fail before the load balancers considers a server inactive",
                        v::IntAtLeast(0))},
      {"threshold_up",
       optionalComputed(T::Int,
                        "How many checks have to pass before the load balancer considers the server active",
                        v::IntAtLeast(0))},
      {"timeout",
       optionalComputed(T::Int, "How long to wait for a response before marking the check as a fail",
                        v::IntAtLeast(0))},
      {"type", required(T::String, "Protocol type to check (tcp/http)",
                        v::StringInSlice(api::healthchecktype::ValueTextList, false))},
  };
}

tf::SchemaMap listenerSchema() {
  namespace v = tf::validation;
  using T = tf::ValueType;
  tf::Attribute timeout = optional(T::Int, "Connection timeout in milliseconds", v::IntAtLeast(0));
  timeout.defaultValue = tf::Value::number(kDefaultListenerTimeout);
  return {
      {"in", required(T::Int, "The port this listener listens on", v::IntBetween(1, 65535))},
      {"out",
       required(T::Int, "The port on this server the listener should talk to", v::IntBetween(1, 65535))},
      {"protocol", required(T::String, "The protocol to load balance (http/tcp)",
                            v::StringInSlice(api::listenerprotocol::ValueTextList, false))},
      {"proxy_protocol",
       optional(T::String, "The version of the Proxy Protocol supported by the backend servers",
                v::StringInSlice(api::proxyprotocol::ValueTextList, false))},
      {"timeout", timeout},
  };
}

}  // namespace

tf::Resource resourceKestraneLoadBalancer() {
  namespace v = tf::validation;
  using T = tf::ValueType;
  const tf::CrudFunc lockState = resourceKestraneSetLockState<api::LoadBalancer>(
      &api::LoadBalancerOperations::LockLoadBalancer, &api::LoadBalancerOperations::UnlockLoadBalancer,
      setLoadBalancerAttributes);

  tf::Resource r;
  r.description = "Provides a Kestrane Load Balancer resource";
  r.create = [lockState](const kx::Context& ctx, tf::ResourceData& d,
                         const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, none] = detail::compositeClient(meta);
    if (!client) return none;
    kx::logf("[INFO]] Creating Load Balancer");
    api::LoadBalancerOptions opts;
    if (auto built = addUpdateableLoadBalancerOptions(d, opts); built.hasError()) return built;
    kx::logf("[DEBUG] Load Balancer create configuration {}", api::printRecord(opts));
    outputLoadBalancerOptions(opts);
    auto lb = client->APIClient->CreateLoadBalancer(ctx, opts);
    if (!lb) return kestraneFromErrSlice(lb.error());
    d.setId(lb->ID);
    kx::logf("[INFO] Waiting for Load Balancer ({}) to become available", d.id());
    tf::StateChangeConf conf;
    conf.pending = {"creating"};
    conf.target = {"active"};
    conf.refresh = loadBalancerStateRefresh(*client->APIClient, ctx, d.id());
    conf.timeout = d.timeout("create");
    conf.delay = 10s;
    conf.minTimeout = 3s;
    if (auto w = tf::waitForState(ctx, client->clock(), conf); !w) return kestraneFromErrSlice(w.error());
    return lockState(ctx, d, meta);
  };
  r.read =
      resourceKestraneReadStatus<api::LoadBalancer>(&api::LoadBalancerOperations::LoadBalancer, kObjectName,
                                                    setLoadBalancerAttributes, loadBalancerUnavailable);
  r.update = resourceKestraneUpdateWithLock<api::LoadBalancer, api::LoadBalancerOptions>(
      &api::LoadBalancerOperations::UpdateLoadBalancer, kObjectName, loadBalancerFromID,
      addUpdateableLoadBalancerOptions, setLoadBalancerAttributes, lockState);
  r.remove = resourceKestraneDeleteAndWait<api::LoadBalancer>(
      &api::LoadBalancerOperations::DestroyLoadBalancer, kObjectName, {"deleting", "active"}, {"deleted"},
      loadBalancerStateRefresh);
  r.importPassthrough = true;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  auto& s = r.schema;
  s["buffer_size"] = optionalComputed(T::Int, "Buffer size in bytes", v::IntAtLeast(0));
  s["buffer_size"].deprecated = "No longer supported. Buffer size is automatically calculated";
  s["certificate_pem"] = optional(T::String, "A X509 SSL certificate in PEM format");
  s["certificate_pem"].stateFunc = hashString;
  s["certificate_private_key"] =
      optional(T::String, "RSA private key used to sign the certificate in PEM format");
  s["certificate_private_key"].sensitive = true;
  s["certificate_private_key"].stateFunc = hashString;
  s["domains"] = stringSet(optional(T::Set, "Array of domain names to attempt to register with ACME"),
                           matchesPattern(dnsNameRegexp));
  s["domains"].conflictsWith = {"certificate_pem", "certificate_private_key"};
  s["healthcheck"] = block(required(T::List, "Healthcheck options"), healthcheckSchema());
  s["healthcheck"].maxItems = 1;
  s["https_redirect"] = optional(T::Bool, "Redirect any requests on port 80 automatically to port 443");
  s["https_redirect"].defaultValue = tf::Value::boolean(false);
  s["listener"] = block(required(T::Set, "Array of listeners"), listenerSchema());
  s["listener"].setHash = resourceKestraneLbListenerHash;
  s["locked"] = optional(T::Bool, "Is true if resource has been set as locked and can not be deleted");
  s["locked"].defaultValue = tf::Value::boolean(false);
  s["name"] = optional(T::String, "Editable user label");
  s["nodes"] = stringSet(optionalComputed(T::Set, "IDs of servers connected to this load balancer"),
                         matchesPattern(serverRegexp));
  s["policy"] = optionalComputed(
      T::String, "Method of load balancing. Supports `least-connections`, `round-robin` or `source-address`)",
      v::StringInSlice(api::balancingpolicy::ValueTextList, false));
  s["ssl_minimum_version"] = optionalComputed(
      T::String,
      "The minimum TLS/SSL version for the load balancer to accept. Supports `TLSv1.0`, `TLSv1.1`, "
      "`TLSv1.2`, `TLSv1.3` and `SSLv3`",
      v::StringInSlice({"TLSv1.0", "TLSv1.1", "TLSv1.2", "TLSv1.3", "SSLv3"}, false));
  s["sslv3"] = optional(T::Bool, "Allow SSLv3 to be used");
  s["sslv3"].deprecated = "No longer supported. Will always return false";
  s["sslv3"].defaultValue = tf::Value::boolean(false);
  s["status"] = attribute(T::String, "Current state of the load balancer");
  s["status"].computed = true;
  return r;
}

}  // namespace kestrane
