/*
 * Manages a load balancer with its listeners, nodes, health check and certificate. Configuration
 * goes through addUpdateableLoadBalancerOptions into an options record for create and update
 * alike, and the cloud's answers come back through setLoadBalancerAttributes. Creation is written
 * out here because it has to wait for the balancer to become active before the lock state is set;
 * the remaining operations are generic ones given the helpers below. Nested blocks are converted
 * by a pair of functions each, one per direction, whose keys must agree with the block's schema.
 */
#include "kestrane/network/load_balancer.h"

#include <absl/strings/ascii.h>
#include <fmt/format.h>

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
#include "api/record_codec.h"
#include "api/servers.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/block_fields.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/digests.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "kestrane/shared_attributes.h"
#include "kestrane/status_refresh.h"
#include "kestrane/status_wait.h"
#include "kestrane/write_only.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
// Must match the instantiation in generic_operations.cpp. No same-name check is declared, since
// the create below goes through createOnceByName.
KX_GENERIC_OPERATIONS_EXTERN(api::LoadBalancer, api::LoadBalancerOptions)

namespace {

using namespace std::chrono_literals;

constexpr const char* kLoadBalancerName = "Load Balancer";
// In milliseconds, so 50 seconds. listenerSchema uses it when a listener gives no timeout.
constexpr int64_t kDefaultListenerTimeout = 50000;

// The reverse of expandListeners: turns the cloud's listeners into objects whose keys are those of
// listenerSchema. The cloud's order is kept but carries no meaning, since the attribute is a set
// keyed by resourceKestraneLbListenerHash.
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

// Wraps the check in a one-element tuple because the schema declares healthcheck as a block list
// of at most one item.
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
  tf::AttributeWriter w(d);
  d.setId(lb.ID);
  w.set("name", lb.Name);
  w.set("status", api::loadbalancerstatus::String(lb.Status));
  w.set("locked", lb.Locked);
  w.set("policy", api::balancingpolicy::String(lb.Policy));
  w.set("buffer_size", int64_t{lb.BufferSize});
  w.set("https_redirect", lb.HTTPSRedirect);
  w.set("ssl_minimum_version", lb.SslMinimumVersion);
  // The deprecated attribute is stored as false whatever was configured; neverSentOnceStored then
  // keeps a configured true from being planned again.
  w.set("sslv3", false);
  // A balancer without Acme details leaves this list empty, and it is written all the same, so
  // domains that are gone from the cloud leave the state too.
  std::vector<std::string> domains;
  if (lb.Acme)
    for (const auto& domain : lb.Acme->Domains) domains.push_back(domain.Identifier);
  w.set("domains", domains);
  // The cloud answers with whole server records, while the attribute holds only their identifiers.
  w.set("nodes", idList(lb.Nodes, [](const api::Server& s) { return s.ID; }));
  w.set("listener", mapFromListeners(lb.Listeners));
  kx::logf("[DEBUG] Healthcheck details are {}", api::printRecord(lb.Healthcheck));
  w.set("healthcheck", mapFromHealthcheck(lb.Healthcheck));
  kx::logf("[DEBUG] Certificate details are {}", api::printRecord(lb.Certificate));
  return std::move(w).diagnostics();
}

// Builds the request's listeners from the configured blocks. A field added to listenerSchema has
// to be read here, written in mapFromListeners and included in the listener hash.
std::vector<api::LoadBalancerListener> expandListeners(const std::vector<tf::Value>& elements) {
  std::vector<api::LoadBalancerListener> out;
  for (const auto& e : elements) {
    api::LoadBalancerListener l;
    // Texts that do not parse leave code 0, which is not sent.
    (void)api::listenerprotocol::UnmarshalText(l.Protocol, blockString(e, "protocol"));
    // The narrowing to 16 bits loses nothing for in and out, because listenerSchema limits both to
    // 1 through 65535.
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
  // Changing one of two listeners sends both. With no change the vector stays empty, which
  // outputLoadBalancerOptions also reads as no listeners in the request.
  if (d.hasChange("listener")) listeners = expandListeners(d.get("listener").elements());
}

// An emptied list is sent too, which takes every server off; a new balancer has none to take off.
void assignNodes(const tf::ResourceData& d, std::optional<std::vector<api::LoadBalancerNode>>& nodes) {
  // Returning early leaves the optional unset, which is different from setting it to an empty
  // list: unset means the nodes are not part of this request.
  if (!d.hasChange("nodes")) return;
  std::vector<api::LoadBalancerNode> list;
  for (const auto& id : d.getStringList("nodes")) list.push_back(api::LoadBalancerNode{.Node = id});
  // Going from two nodes to none on an existing balancer sends an empty list. The same empty list
  // on a new balancer leaves the optional unset.
  if (list.empty() && d.isNewResource()) return;
  nodes = std::move(list);
}

// Sends the health check as a whole once any of its fields changes. All seven fields are copied
// from the block, so those that did not change go along with their current values.
tf::Diagnostics assignHealthCheck(const tf::ResourceData& d,
                                  std::optional<api::LoadBalancerHealthcheck>& check) {
  if (!d.hasChange("healthcheck")) return {};
  const tf::Value list = d.get("healthcheck");
  // Only a known list with at least one item has a first element to take. In the other cases a
  // default value stands in, which keeps elements()[0] from reading past the end.
  const tf::Value block =
      list.isNull() || !list.isKnown() || list.length() == 0 ? tf::Value() : list.elements()[0];
  tf::Diagnostics diags;
  api::LoadBalancerHealthcheck h;
  h.Port = static_cast<uint16_t>(blockInt(block, "port"));
  // Unlike the listener texts, a type that does not parse is reported, so the user sees an error
  // instead of a check sent without its type.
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
  // The check is stored even when the type failed to parse; it is the returned error that makes
  // loadBalancerCreateAndWait stop before sending anything.
  check = h;
  return diags;
}

// Fills the options for both create and update from the resource data. The health check is the one
// part that can report a problem here, so its diagnostics are the result.
tf::Diagnostics addUpdateableLoadBalancerOptions(const tf::ResourceData& d, api::LoadBalancerOptions& opts) {
  assignString(d, opts.Name, "name");
  assignEnum(d, opts.Policy, "policy");
  assignString(d, opts.CertificatePem, "certificate_pem");
  // The optional is moved over only when changedSecret yields a key; otherwise the option stays
  // unset and the request has no key in it.
  if (auto key = changedSecret(d, "certificate_private_key")) opts.CertificatePrivateKey = std::move(key);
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
  // Each field is logged only if the request carries it, so the log shows what is about to be sent
  // and not the whole configuration.
  if (opts.Name) kx::logf("[DEBUG] Load Balancer Name {}", *opts.Name);
  if (opts.Nodes) kx::logf("[DEBUG] Load Balancer Nodes {}", api::printRecord(*opts.Nodes));
  // The policy is a plain enum rather than an optional, so its zero value stands for a policy that
  // was not set.
  if (opts.Policy != api::balancingpolicy::Enum{})
    kx::logf("[DEBUG] Load Balancer Policy {}", api::balancingpolicy::String(opts.Policy));
  if (!opts.Listeners.empty())
    kx::logf("[DEBUG] Load Balancer Listeners {}", api::printRecord(opts.Listeners));
  if (opts.Healthcheck) kx::logf("[DEBUG] Load Balancer Healthcheck {}", api::printRecord(*opts.Healthcheck));
  if (opts.Domains) kx::logf("[DEBUG] Load Balancer Domains {}", api::printRecord(*opts.Domains));
  if (opts.CertificatePem) kx::logf("[DEBUG] Load Balancer CertificatePem {}", *opts.CertificatePem);
}

// Starting options for the generic update: the identifier, to which
// addUpdateableLoadBalancerOptions adds the changes.
api::LoadBalancerOptions loadBalancerFromID(const std::string& id) {
  return api::LoadBalancerOptions{.ID = id};
}

// Tells the generic status read which balancers no longer count as usable. One that is still being
// created or deleted is not among them.
bool loadBalancerUnavailable(const api::LoadBalancer& lb) {
  using api::loadbalancerstatus::Enum;
  return lb.Status == Enum::Deleted || lb.Status == Enum::Failed;
}

// Builds the function that the waits after create and delete call to learn the current status. The
// status is reported as the text from loadbalancerstatus::String, so the pending and target words
// given to those waits must be spelled the same way.
std::function<tf::RefreshResult<api::LoadBalancer>()> loadBalancerStateRefresh(const api::Client& client,
                                                                               const kx::Context& ctx,
                                                                               const std::string& id) {
  return statusRefresh<api::LoadBalancer>(client, ctx, id, "Load Balancer", api::getLoadBalancer,
                                          api::loadbalancerstatus::String);
}

// Returns the create operation: build the options, create the balancer, wait until it is active,
// then set the lock state. The lock step is captured by copy, so the returned function does not
// depend on the caller's variable.
tf::CrudFunc loadBalancerCreateAndWait(tf::CrudFunc lockState) {
  return [lockState](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, none] = compositeClient(meta);
    if (!client) return none;
    kx::logf("[INFO]] Creating Load Balancer");
    api::LoadBalancerOptions opts;
    // Stops before any request when the options could not be built, for example because the health
    // check type did not parse.
    if (auto built = addUpdateableLoadBalancerOptions(d, opts); built.hasError()) return built;
    kx::logf("[DEBUG] Load Balancer create configuration {}", api::printRecord(opts));
    outputLoadBalancerOptions(opts);
    // Creation goes through createOnceByName, which is given the list call alongside the create
    // call and the options holding the name.
    auto lb = createOnceByName(*client, ctx, "Load Balancer", loadBalancerTypeName, &api::listLoadBalancers,
                               &api::createLoadBalancer, opts);
    if (!lb) return kestraneFromErrList(lb.error());
    // The id is recorded before the wait, for two reasons: the refresh below reads it from d, and
    // if the wait fails or times out the resource data still identifies the balancer that was
    // created.
    d.setId(lb->ID);
    kx::logf("[INFO] Waiting for Load Balancer ({}) to become available", d.id());
    // Waits while the status is "creating" and succeeds on "active". The time limit is the
    // resource's create timeout, 5 minutes unless configured otherwise.
    auto w = waitForStatus<api::LoadBalancer>(
        ctx, client->clock(), loadBalancerStateRefresh(*client->APIClient, ctx, d.id()),
        {.pending = {"creating"}, .target = {"active"}, .timeout = d.timeout("create")});
    if (!w) return kestraneFromErrList(w.error());
    // The lock comes last, once the balancer is active. This step also matters for the state:
    // nothing else in this function writes the attributes, and lockState was built with
    // setLoadBalancerAttributes.
    return lockState(ctx, d, meta);
  };
}

// For the deprecated attributes that are never sent (`buffer_size`, `sslv3`): a configured
// value could only be planned again and again, so once the state holds the cloud's, the
// configuration is ignored.
bool neverSentOnceStored(const std::string&, const std::string& oldValue, const std::string&,
                         const tf::ResourceData&) {
  // The second argument is the value in the state. With an empty state a configured buffer_size of
  // 4096 appears in the plan; once the state holds a number, the configured one is ignored. For
  // sslv3 the stored "false" is a non-empty text, so it suppresses the difference too.
  return !oldValue.empty();
}

// Gives each listener its identity in the set. Port 80 over HTTP to port 8080 with no proxy
// protocol and the default timeout hashes "80-http--8080-50000-". The dashes keep neighbouring
// values apart, and lower-casing makes "HTTP" and "http" the same listener. All five fields take
// part, so changing any of them makes a different element.
int resourceKestraneLbListenerHash(const tf::Value& element) {
  return hashcodeString(fmt::format("{}-{}-{}-{}-{}-", blockInt(element, "in"),
                                    absl::AsciiStrToLower(blockString(element, "protocol")),
                                    absl::AsciiStrToLower(blockString(element, "proxy_protocol")),
                                    blockInt(element, "out"), blockInt(element, "timeout")));
}

// Only port and type must be given. The other fields are optional and computed, so one left out
// takes the value the cloud reports instead of showing as a difference. The keys are the ones
// assignHealthCheck reads and mapFromHealthcheck writes.
tf::SchemaMap healthcheckSchema() {
  namespace v = tf::validation;
  using namespace tf::attr;
  return {
      {"interval",
       integer("How often to check in milliseconds").optional().computed().validate(v::IntAtLeast(0))},
      {"port",
       integer("Port on server to connect to for healthcheck").required().validate(v::IntBetween(1, 65535))},
      {"request", string("HTTP path to check if http type healthcheck")
                      .optional()
                      .computed()
                      .validate(v::StringIsNotWhiteSpace())},
      {"threshold_down",
       integer("How many checks have to fail before the load balancers considers a server inactive")
           .optional()
           .computed()
           .validate(v::IntAtLeast(0))},
      {"threshold_up",
       integer("How many checks have to pass before the load balancer considers the server active")
           .optional()
           .computed()
           .validate(v::IntAtLeast(0))},
      {"timeout", integer("How long to wait for a response before marking the check as a fail")
                      .optional()
                      .computed()
                      .validate(v::IntAtLeast(0))},
      {"type", string("Protocol type to check (tcp/http)")
                   .required()
                   .validate(v::StringInSlice(api::healthchecktype::ValueTextList, false))},
  };
}

// The timeout has a fixed default instead of being computed. It is part of the listener hash, so a
// configured block needs a definite value there to match the one read back from the cloud.
tf::SchemaMap listenerSchema() {
  namespace v = tf::validation;
  using namespace tf::attr;
  return {
      {"in", integer("The port this listener listens on").required().validate(v::IntBetween(1, 65535))},
      {"out", integer("The port on this server the listener should talk to")
                  .required()
                  .validate(v::IntBetween(1, 65535))},
      {"protocol", string("The protocol to load balance (http/tcp)")
                       .required()
                       .validate(v::StringInSlice(api::listenerprotocol::ValueTextList, false))},
      {"proxy_protocol", string("The version of the Proxy Protocol supported by the backend servers")
                             .optional()
                             .validate(v::StringInSlice(api::proxyprotocol::ValueTextList, false))},
      {"timeout", integer("Connection timeout in milliseconds")
                      .optional()
                      .defaultValue(tf::Value::number(kDefaultListenerTimeout))
                      .validate(v::IntAtLeast(0))},
  };
}

}  // namespace

// Wires the load balancer's operations and declares its schema. Create is the function above;
// read, update and delete are generic operations that also deal with status, lock or waiting.
tf::Resource resourceKestraneLoadBalancer() {
  namespace v = tf::validation;
  // One lock step serves both create and update, so the locked attribute is handled the same way
  // in each.
  const tf::CrudFunc lockState = resourceKestraneSetLockState<api::LoadBalancer>(
      &api::lockLoadBalancer, &api::unlockLoadBalancer, setLoadBalancerAttributes);

  tf::Resource r;
  r.description = "Provides a Kestrane Load Balancer resource";
  r.create = loadBalancerCreateAndWait(lockState);
  // loadBalancerUnavailable is passed along so that the read can tell a deleted or failed balancer
  // from a usable one; the record can still be returned with such a status.
  r.read = resourceKestraneReadStatus<api::LoadBalancer>(&api::getLoadBalancer, kLoadBalancerName,
                                                         setLoadBalancerAttributes, loadBalancerUnavailable);
  // The update takes lockState as well, because a change of locked is a separate lock or unlock
  // call and not a field of the update options.
  r.update = resourceKestraneUpdateWithLock<api::LoadBalancer, api::LoadBalancerOptions>(
      &api::updateLoadBalancer, kLoadBalancerName, loadBalancerFromID, addUpdateableLoadBalancerOptions,
      setLoadBalancerAttributes, lockState);
  // "active" counts as pending beside "deleting", so a poll that still sees the old status right
  // after the delete request keeps waiting instead of ending the wait.
  r.remove = resourceKestraneDeleteAndWait<api::LoadBalancer>(&api::destroyLoadBalancer, kLoadBalancerName,
                                                              {"deleting", "active"}, {"deleted"},
                                                              loadBalancerStateRefresh);
  r.importer = importMatching(loadBalancerRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  using namespace tf::attr;
  // The certificate and key pass through hashString on their way to the state, which therefore
  // holds digests. domains excludes both, as a balancer either registers its names with ACME or
  // brings its own certificate. nodes, policy and ssl_minimum_version are computed as well as
  // optional, so leaving them out accepts what the cloud has. The listener set needs the custom
  // hash to recognise equal blocks.
  r.schema = {
      {"buffer_size", integer("Buffer size in bytes")
                          .optional()
                          .computed()
                          .deprecated("No longer supported. Buffer size is automatically calculated")
                          .validate(v::IntAtLeast(0))
                          .diffSuppress(neverSentOnceStored)},
      {"certificate_pem", string("A X509 SSL certificate in PEM format").optional().stateFunc(hashString)},
      {"certificate_private_key", string("RSA private key used to sign the certificate in PEM format")
                                      .optional()
                                      .sensitive()
                                      .stateFunc(hashString)},
      {"domains", stringSet("Array of domain names to attempt to register with ACME")
                      .optional()
                      .conflictsWith({"certificate_pem", "certificate_private_key"})
                      .validate(matchesPattern(dnsNameRegexp))},
      {"healthcheck", blockList("Healthcheck options", healthcheckSchema()).required().maxItems(1)},
      {"https_redirect", boolean("Redirect any requests on port 80 automatically to port 443")
                             .optional()
                             .defaultValue(tf::Value::boolean(false))},
      {"listener",
       blockSet("Array of listeners", listenerSchema()).required().setHash(resourceKestraneLbListenerHash)},
      {"locked", lockedAttribute("Is true if resource has been set as locked and can not be deleted")},
      {"name", string("Editable user label").optional()},
      {"nodes", stringSet("IDs of servers connected to this load balancer")
                    .optional()
                    .computed()
                    .validate(matchesPattern(serverRegexp))},
      {"policy",
       string("Method of load balancing. Supports `least-connections`, `round-robin` or `source-address`)")
           .optional()
           .computed()
           .validate(v::StringInSlice(api::balancingpolicy::ValueTextList, false))},
      {"ssl_minimum_version",
       string("The minimum TLS/SSL version for the load balancer to accept. Supports `TLSv1.0`, `TLSv1.1`, "
              "`TLSv1.2`, `TLSv1.3` and `SSLv3`")
           .optional()
           .computed()
           .validate(v::StringInSlice({"TLSv1.0", "TLSv1.1", "TLSv1.2", "TLSv1.3", "SSLv3"}, false))},
      {"sslv3", boolean("Allow SSLv3 to be used")
                    .optional()
                    .deprecated("No longer supported. Will always return false")
                    .defaultValue(tf::Value::boolean(false))
                    .diffSuppress(neverSentOnceStored)},
      {"status", string("Current state of the load balancer").computed()},
  };
  // Has to follow the assignment of r.schema: it works on that map, and assigning the schema
  // afterwards would discard the added attribute. The last argument names the attributes that
  // clash with the write-only key, which are the stored key and the ACME domains.
  addWriteOnlyTwin(r.schema, "certificate_private_key",
                   "RSA private key used to sign the certificate in PEM format, write-only: never stored "
                   "(Terraform 1.11 or later)",
                   {"certificate_private_key", "domains"});
  return r;
}

}  // namespace kestrane
