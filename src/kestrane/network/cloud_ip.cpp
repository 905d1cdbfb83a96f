/*
 * Manages a Cloud IP and its mapping to a target, which the cloud handles through separate calls.
 * The generic operations create, read, change and destroy the address itself, while the wrappers
 * at the end add the map and unmap steps around them. Each step sends its request and then polls
 * until the status has settled. The configured target is read from the resource data before a
 * generic operation rewrites that data from the cloud's record. Create maps last, update remaps
 * before it sends the other options, and delete unmaps first. One function writes the state on all
 * these paths, so they agree on what `target` shows.
 */
#include "kestrane/network/cloud_ip.h"

#include <absl/strings/ascii.h>
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/cloud_ips.h"
#include "api/database_servers.h"
#include "api/enums/mode/mode.h"
#include "api/enums/transportprotocol/transportprotocol.h"
#include "api/interfaces.h"
#include "api/load_balancers.h"
#include "api/record_codec.h"
#include "api/server_groups.h"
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
#include "kestrane/status_refresh.h"
#include "kestrane/status_wait.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::CloudIP, api::CloudIPOptions)
KX_SAME_NAME_CHECK_EXTERN(api::CloudIP, api::CloudIPOptions)

namespace {

using namespace std::chrono_literals;

constexpr const char* kCloudIPName = "Cloud IP";

// The reverse of expandPortTranslators. The three keys must stay the same as the block fields in
// the schema and as those read by resourceKestranePortTranslationHash.
tf::Value portTranslatorValues(const std::vector<api::PortTranslator>& translators) {
  std::vector<tf::Value> entries;
  for (const auto& t : translators) {
    entries.push_back(
        tf::Value::object({{"incoming", tf::Value::number(int64_t{t.Incoming})},
                           {"outgoing", tf::Value::number(int64_t{t.Outgoing})},
                           {"protocol", tf::Value::string(api::transportprotocol::String(t.Protocol))}}));
  }
  return tf::Value::tuple(std::move(entries));
}

// Shared by create, read, update and the write after a mapping, so it has to cope with an address
// that is not mapped yet. Diagnostics gather in the writer and are returned together at the end.
tf::Diagnostics setCloudIPAttributes(tf::ResourceData& d, const api::CloudIP& c) {
  tf::AttributeWriter w(d);
  d.setId(c.ID);
  w.set("name", c.Name);
  w.set("public_ip", c.PublicIP);
  w.set("public_ipv4", c.PublicIPv4);
  w.set("public_ipv6", c.PublicIPv6);
  w.set("status", api::cloudipstatus::String(c.Status));
  w.set("reverse_dns", c.ReverseDNS);
  w.set("fqdn", c.Fqdn);
  // Written so that an imported address matches its configuration; computed, so an
  // unconfigured `mode` shows the cloud's choice without a difference.
  if (c.Mode != api::mode::Enum{}) w.set("mode", api::mode::String(c.Mode));
  // A later kind wins: an address on a server interface names the interface. An address
  // mapped to nothing gets an empty target, so a configured one is planned to be mapped again.
  std::string target;
  // The order of these five tests decides the result. With both Server and Interface present,
  // `target` first takes the server's identifier and then the interface's, which is what the state
  // keeps. A kind of target added here also belongs in mappedToAnything and mappedTo.
  if (c.Server) target = c.Server->ID;
  if (c.Interface) target = c.Interface->ID;
  if (c.LoadBalancer) target = c.LoadBalancer->ID;
  if (c.DatabaseServer) target = c.DatabaseServer->ID;
  if (c.ServerGroup) target = c.ServerGroup->ID;
  w.set("target", target);
  kx::logf("[DEBUG] PortTranslator details are {}", api::printRecord(c.PortTranslators));
  w.set("port_translator", portTranslatorValues(c.PortTranslators));
  return std::move(w).diagnostics();
}

std::vector<api::PortTranslator> expandPortTranslators(const std::vector<tf::Value>& elements) {
  std::vector<api::PortTranslator> out;
  for (const auto& e : elements) {
    api::PortTranslator t;
    (void)api::transportprotocol::UnmarshalText(t.Protocol, blockString(e, "protocol"));  // failure leaves 0
    // The casts to 16 bits lose nothing because the schema limits both ports to 1 to 65535. Were
    // that limit widened, 65536 would wrap to 0 here without an error.
    t.Incoming = static_cast<uint16_t>(blockInt(e, "incoming"));
    t.Outgoing = static_cast<uint16_t>(blockInt(e, "outgoing"));
    out.push_back(t);
  }
  return out;
}

// A removed last translator is sent as an empty list, which clears them; a new address
// has none to clear.
void assignPortTranslators(const tf::ResourceData& d, std::optional<std::vector<api::PortTranslator>>& list) {
  // An unset list and an empty one mean different things: unset says that the translators did not
  // change, empty says to clear them.
  if (!d.hasChange("port_translator")) return;
  auto translators = expandPortTranslators(d.get("port_translator").elements());
  if (translators.empty() && d.isNewResource()) return;
  // When the only translator is taken out of an existing address, the expanded list is empty and
  // isNewResource is false, so `list` becomes a present but empty vector.
  list = std::move(translators);
}

// Serves both create and update. `target` is left out on purpose of the options, since mapping
// goes through its own API call in the wrappers below.
tf::Diagnostics addUpdateableCloudIPOptions(const tf::ResourceData& d, api::CloudIPOptions& opts) {
  assignEnum(d, opts.Mode, "mode");
  assignString(d, opts.Name, "name");
  assignString(d, opts.ReverseDNS, "reverse_dns");
  assignPortTranslators(d, opts.PortTranslators);
  return {};
}

// The starting record of an update: it carries only the identifier, and
// addUpdateableCloudIPOptions then fills in the fields to send.
api::CloudIPOptions cloudIPFromID(const std::string& id) { return api::CloudIPOptions{.ID = id}; }

// Gives the poll function for the waits below. The status is turned into text by
// cloudipstatus::String, so the words "mapped" and "unmapped" passed to the waits must match what
// that function yields.
std::function<tf::RefreshResult<api::CloudIP>()> cloudipStateRefresh(const api::Client& client,
                                                                     const kx::Context& ctx,
                                                                     const std::string& id) {
  return statusRefresh<api::CloudIP>(client, ctx, id, "Cloud IP", api::getCloudIP,
                                     api::cloudipstatus::String);
}

// Polls while the address reports `pending` and ends when it reports `target`. The result is the
// record the wait ended on, so create can write the state from it without another read.
[[nodiscard]] kx::Result<api::CloudIP> waitForCloudIP(const kx::Context& ctx, const CompositeClient& client,
                                                      const std::string& id, std::string pending,
                                                      std::string target, kx::Duration timeout) {
  // A mapping settles within a poll or two: no pause before the first.
  auto reached =
      waitForStatus<api::CloudIP>(ctx, client.clock(), cloudipStateRefresh(*client.APIClient, ctx, id),
                                  {.pending = {std::move(pending)},
                                   .target = {std::move(target)},
                                   .timeout = timeout,
                                   .delay = kx::Duration(0)});
  if (!reached) return std::unexpected(reached.error());
  return std::move(reached->value());
}

// "unmapped" is the pending status because the address may still report it just after the map
// request was accepted.
[[nodiscard]] kx::Result<api::CloudIP> waitForMappedCloudIP(const kx::Context& ctx,
                                                            const CompositeClient& client,
                                                            const std::string& id, kx::Duration timeout) {
  return waitForCloudIP(ctx, client, id, "unmapped", "mapped", timeout);
}

[[nodiscard]] kx::Result<api::CloudIP> waitForUnmappedCloudIP(const kx::Context& ctx,
                                                              const CompositeClient& client,
                                                              const std::string& id, kx::Duration timeout) {
  return waitForCloudIP(ctx, client, id, "mapped", "unmapped", timeout);
}

// Looks at the references and not at the status. It confirms an unmap, and it also tells whether
// an address was detached by someone else.
bool mappedToAnything(const api::CloudIP& c) {
  return c.Interface || c.Server || c.ServerGroup || c.LoadBalancer || c.DatabaseServer;
}

// Whether the address is mapped to `target` (a server, group, load balancer, database
// server or interface identifier).
bool mappedTo(const api::CloudIP& c, const std::string& target) {
  // An absent reference never matches. An address that carries both a server and an interface
  // matches the identifier of either one, although the state names only the interface.
  auto is = [&](const auto& ref) { return ref && ref->ID == target; };
  return is(c.Interface) || is(c.Server) || is(c.ServerGroup) || is(c.LoadBalancer) || is(c.DatabaseServer);
}

// Maps the address, then waits for the mapping to show. The write goes to actOnce along with a
// read of the address and a test of the outcome wanted, here that the address is mapped to this
// very target. The timeout is given to the wait alone, not to the map call.
[[nodiscard]] kx::Result<api::CloudIP> assuredMapCloudIP(const kx::Context& ctx,
                                                         const CompositeClient& client, const std::string& id,
                                                         const std::string& target, kx::Duration timeout) {
  auto mapped = actOnce<api::CloudIP>(
      ctx, fmt::format("map of Cloud IP {} to {}", id, target),
      [&] {
        return api::mapCloudIP(*client.APIClient, ctx, id, api::CloudIPAttachment{.Destination = target});
      },
      [&](const kx::Context& c) { return api::getCloudIP(*client.APIClient, c, id); },
      [&](const api::CloudIP& c) { return mappedTo(c, target); });
  // Only a failure of the map itself gets this wording, with the address and the target named. An
  // error from the wait below is returned as it is.
  if (!mapped)
    return kx::fail(unlessOpen(mapped.error(), fmt::format("Error assigning Cloud IP {} to target {}: {}", id,
                                                           target, mapped.error().message())));
  return waitForMappedCloudIP(ctx, client, id, timeout);
}

// The counterpart of assuredMapCloudIP. It takes no target, as the request detaches the address
// from whatever holds it, and the test accepts the outcome only when no reference of any kind is
// left.
[[nodiscard]] kx::Result<api::CloudIP> assuredUnmapCloudIP(const kx::Context& ctx,
                                                           const CompositeClient& client,
                                                           const std::string& id, kx::Duration timeout) {
  auto unmapped = actOnce<api::CloudIP>(
      ctx, fmt::format("unmap of Cloud IP {}", id),
      [&] { return api::unMapCloudIP(*client.APIClient, ctx, id); },
      [&](const kx::Context& c) { return api::getCloudIP(*client.APIClient, c, id); },
      [](const api::CloudIP& c) { return !mappedToAnything(c); });
  if (!unmapped)
    return kx::fail(unlessOpen(
        unmapped.error(), fmt::format("Error unmapping Cloud IP {}: {}", id, unmapped.error().message())));
  return waitForUnmappedCloudIP(ctx, client, id, timeout);
}

// Takes the identifier from `d`, so the address must have been created and its identifier set
// before this is called.
[[nodiscard]] kx::Result<api::CloudIP> assignCloudIP(const kx::Context& ctx, const tf::ResourceData& d,
                                                     const CompositeClient& client, const std::string& target,
                                                     kx::Duration timeout) {
  kx::logf("[INFO] Attaching {} to {}", d.id(), target);
  return assuredMapCloudIP(ctx, client, d.id(), target, timeout);
}

// Unmaps from the prior target; an unmap that fails because someone else already unmapped
// the address counts as done.
tf::Diagnostics unassignCloudIP(const kx::Context& ctx, const tf::ResourceData& d,
                                const CompositeClient& client, kx::Duration timeout) {
  const tf::Value prior = d.getChange("target").first;
  // A null or unknown prior value counts as no target. The function then returns without calling
  // the cloud, as when an address is given its first target.
  const std::string target = prior.isNull() || !prior.isKnown() ? "" : prior.asString();
  if (target.empty()) return {};
  kx::logf("[INFO] Detaching {} from {}", d.id(), target);
  auto unmapped = assuredUnmapCloudIP(ctx, client, d.id(), timeout);
  if (unmapped) {
    kx::logf("[DEBUG] detached cleanly");
    return {};
  }
  kx::logf("[DEBUG] detachment failed - checking for out of band detachment");
  // The failure may come from the unmap request or from the wait after it, so a fresh read
  // decides. If the read fails, its error is returned; if the address is still mapped, the unmap's
  // error is; if nothing holds it, the step succeeded.
  auto fresh = api::getCloudIP(*client.APIClient, ctx, d.id());
  if (!fresh) return tf::Diagnostics{}.addError(fresh.error().message());
  if (mappedToAnything(*fresh)) return kestraneFromErrList(unmapped.error());
  kx::logf("[DEBUG] detached out of band");
  return {};
}

// The set tells its entries apart by this number. Incoming 443, protocol "TCP" and outgoing 8443
// give the text "443-tcp-8443-", and "tcp" gives the same, so letter case does not make a second
// entry.
int resourceKestranePortTranslationHash(const tf::Value& element) {
  return hashcodeString(fmt::format("{}-{}-{}-", blockInt(element, "incoming"),
                                    absl::AsciiStrToLower(blockString(element, "protocol")),
                                    blockInt(element, "outgoing")));
}

}  // namespace

tf::Resource resourceKestraneCloudIP() {
  namespace v = tf::validation;
  const tf::CrudFunc create = resourceKestraneCreate<api::CloudIP, api::CloudIPOptions>(
      &api::createCloudIP, kCloudIPName, addUpdateableCloudIPOptions, setCloudIPAttributes,
      sameName<api::CloudIP, api::CloudIPOptions>(std::string(cloudIPTypeName), &api::listCloudIPs));
  const tf::CrudFunc update = resourceKestraneUpdate<api::CloudIP, api::CloudIPOptions>(
      &api::updateCloudIP, kCloudIPName, cloudIPFromID, addUpdateableCloudIPOptions, setCloudIPAttributes);
  // No refresher is passed, so a repeated delete counts as done when it answers 404, while a 422
  // remains an error.
  const tf::CrudFunc remove = resourceKestraneDelete<api::CloudIP>(&api::destroyCloudIP, kCloudIPName);

  tf::Resource r;
  r.description = "Provides a Kestrane CloudIP resource";
  // The wrappers capture the generic operations by value, because those locals end when this
  // function returns.
  r.create = [create](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    // Read before the create, whose attribute writer sets `target` from a new address that is not
    // mapped to anything yet, which makes it empty.
    const std::string target = d.getString("target");
    tf::Diagnostics diags = create(ctx, d, meta);
    if (target.empty() || diags.hasError()) return diags;
    auto [client, none] = compositeClient(meta);
    if (!client) return none;
    auto mapped = assignCloudIP(ctx, d, *client, target, d.timeout("create"));
    // The address exists by now and its identifier is already in `d`, so a failed mapping reports
    // an error without losing track of the address.
    if (!mapped) return kestraneFromErrList(mapped.error());
    kx::logf("[DEBUG] setting details from returned object");
    // Writes the attributes a second time, from the mapped record, so that `target` and `status`
    // no longer show the unmapped address.
    return setCloudIPAttributes(d, *mapped);
  };
  r.read = resourceKestraneRead<api::CloudIP>(&api::getCloudIP, kCloudIPName, setCloudIPAttributes);
  r.update = [update](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, none] = compositeClient(meta);
    if (!client) return none;
    tf::Diagnostics out;
    // Going from target A to B unmaps, waits, maps and waits again. Going from none to B only
    // maps, and going from A to none only unmaps.
    if (d.hasChange("target")) {
      kx::logf("[INFO] Cloud IP target has changed, updating...");
      // An error here stops neither the mapping nor the update of the other options; the
      // diagnostics add up in `out`. Both waits get the full update timeout, so a change from one
      // target to another can take up to twice that long in waiting.
      out.append(unassignCloudIP(ctx, d, *client, d.timeout("update")));
      if (const std::string target = d.getString("target"); !target.empty()) {
        if (auto mapped = assignCloudIP(ctx, d, *client, target, d.timeout("update")); !mapped)
          out.push_back(kestraneFromErr(mapped.error()));
      }
    }
    // Runs last because the mapped record above is not written to the state. This update's
    // attribute writer does that, after the mapping has been dealt with.
    out.append(update(ctx, d, meta));
    return out;
  };
  // Unlike update, this stops at the first error: an address that could not be detached is not
  // destroyed.
  r.remove = [remove](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, none] = compositeClient(meta);
    if (!client) return none;
    // Unmapping may take as long as an update does.
    if (auto diags = unassignCloudIP(ctx, d, *client, d.timeout("update")); diags.hasError()) return diags;
    return remove(ctx, d, meta);
  };
  r.importer = importMatching(cloudIPRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  using namespace tf::attr;
  // Both ports share this range, which rules out 0 and keeps the values within the 16 bits that
  // expandPortTranslators stores.
  auto port = [](std::string description) {
    return integer(std::move(description)).required().validate(v::IntBetween(1, 65535));
  };
  // `mode` and `reverse_dns` are computed as well as optional, so the cloud's value stands when
  // the configuration omits them. `target` is only optional, so taking it out of the configuration
  // is a change, and the update then unmaps the address.
  r.schema = {
      {"fqdn", string("Full Domain name entry for the Cloud IP").computed()},
      {"locked", string("No lock on Cloud IPs").computed().deprecated("No lock on Cloud IPs")},
      {"mode", string("Type of Cloud IP required (nat/route)")
                   .optional()
                   .computed()
                   .validate(v::StringInSlice(api::mode::ValueTextList, false))},
      {"name", string("Name assigned to the Cloud IP").optional()},
      {"port_translator",
       blockSet("Array of Port Translators",
                {{"incoming", port("Incoming Port")},
                 {"outgoing", port("Outgoing Port")},
                 {"protocol", string("Transport protocol to port translate (tcp/udp)")
                                  .required()
                                  .validate(v::StringInSlice(api::transportprotocol::ValueTextList, false))}})
           .optional()
           .setHash(resourceKestranePortTranslationHash)},
      {"public_ip",
       string("Old alias of the IPv4 address").computed().deprecated("Use `public_ipv4` instead")},
      {"public_ipv4", string("IPv4 address").computed()},
      {"public_ipv6", string("IPv6 address").computed()},
      {"reverse_dns", string("Reverse DNS entry for the Cloud IP")
                          .optional()
                          .computed()
                          .validate(matchesPattern(dnsNameRegexp))},
      {"status", string("Current state of the Cloud IP").computed()},
      {"target",
       string("The object this Cloud IP maps to")
           .optional()
           .validate(v::Any({matchesPattern(serverInterfaceRegexp), matchesPattern(loadBalancerRegexp),
                             matchesPattern(databaseServerRegexp), matchesPattern(serverGroupRegexp)}))},
  };
  return r;
}

}  // namespace kestrane
