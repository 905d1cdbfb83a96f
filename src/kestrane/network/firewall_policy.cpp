// A firewall policy and the one server group it is applied to. Applying and removing
// are actions of their own, so create and update are short request sequences around
// the generic steps.
#include "kestrane/network/firewall_policy.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>

#include "api/client.h"
#include "api/firewall_policies.h"
#include "api/server_groups.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {
// The record and options pair must match the instantiations in generic_operations.cpp. The second
// line covers the same-name check, which the create step below needs through sameName.
KX_GENERIC_OPERATIONS_EXTERN(api::FirewallPolicy, api::FirewallPolicyOptions)
KX_SAME_NAME_CHECK_EXTERN(api::FirewallPolicy, api::FirewallPolicyOptions)

namespace {

constexpr const char* kFirewallPolicyName = "Firewall Policy";

// Copies a policy as the cloud answered it into the resource data. The create, read and update
// steps all take it as their setter, and the create path calls it once more after an apply.
tf::Diagnostics setFirewallPolicyAttributes(tf::ResourceData& d, const api::FirewallPolicy& policy) {
  d.setId(policy.ID);
  tf::AttributeWriter w(d);
  w.set("name", policy.Name);
  w.set("description", policy.Description);
  // An unattached policy is written as an empty string rather than skipped, so a detachment made
  // elsewhere replaces the old identifier in the state and shows up as a difference.
  w.set("server_group", policy.ServerGroup ? policy.ServerGroup->ID : std::string());
  return std::move(w).diagnostics();
}

// The attachment is never sent here: the apply and remove actions own it.
tf::Diagnostics addUpdateableFirewallPolicyOptions(const tf::ResourceData& d,
                                                   api::FirewallPolicyOptions& options) {
  assignString(d, options.Name, "name");
  assignString(d, options.Description, "description");
  // Nothing here can fail; the empty diagnostics satisfy the signature the generic create and
  // update expect.
  return {};
}

// Gives the generic update its starting options: the identifier alone, with the changed fields
// filled in afterwards by addUpdateableFirewallPolicyOptions.
api::FirewallPolicyOptions firewallPolicyFromID(const std::string& id) {
  return api::FirewallPolicyOptions{.ID = id};
}

// Applies the policy to the group and returns the policy record, from which the create path
// refreshes the state. The identifier is read from d, so the policy must already exist and have
// its id set.
[[nodiscard]] kx::Result<api::FirewallPolicy> assignFirewallPolicy(const kx::Context& ctx,
                                                                   const tf::ResourceData& d,
                                                                   const api::Client& client,
                                                                   const std::string& group) {
  kx::logf("[INFO] Attaching {} to {}", d.id(), group);
  const std::string id = d.id();
  // actOnce gets the request, a way to read the policy back and a test for the wanted result. The
  // test demands this very group: a policy attached to some other group does not count as applied.
  // The read uses the context actOnce passes in, not the captured one.
  return actOnce<api::FirewallPolicy>(
      ctx, fmt::format("apply of firewall policy {} to server group {}", id, group),
      [&] {
        return api::applyFirewallPolicy(client, ctx, id, api::FirewallPolicyAttachment{.ServerGroup = group});
      },
      [&](const kx::Context& c) { return api::getFirewallPolicy(client, c, id); },
      [&](const api::FirewallPolicy& p) { return p.ServerGroup && p.ServerGroup->ID == group; });
}

// Removes the policy from the group it had before this change. A removal refused because
// someone already detached the policy is not an error.
tf::Diagnostics unassignFirewallPolicy(const kx::Context& ctx, const tf::ResourceData& d,
                                       const api::Client& client) {
  // The first half of the change is the value before this plan. The configured value is the new
  // group, which is not the one to detach from.
  const std::string prior = d.getChange("server_group").first.asString();
  if (prior.empty()) return {};
  kx::logf("[INFO] Detaching {} from {}", d.id(), prior);
  const std::string id = d.id();
  // The test here is the reverse of the one for applying: with prior A, a policy that has no group
  // or is attached to B counts as removed from A.
  auto removed = actOnce<api::FirewallPolicy>(
      ctx, fmt::format("removal of firewall policy {} from server group {}", id, prior),
      [&] {
        return api::removeFirewallPolicy(client, ctx, id,
                                         api::FirewallPolicyAttachment{.ServerGroup = prior});
      },
      [&](const kx::Context& c) { return api::getFirewallPolicy(client, c, id); },
      [&](const api::FirewallPolicy& p) { return !p.ServerGroup || p.ServerGroup->ID != prior; });
  if (removed) {
    kx::logf("[DEBUG] detached cleanly");
    return {};
  }
  kx::logf("[DEBUG] detachment failed - checking for out of band detachment");
  // The removal failed, so the current policy decides what to report. If this read fails too, its
  // message is returned; if a group is still attached, the original removal error stands; with no
  // group at all there was nothing left to remove, and the result is success.
  auto policy = api::getFirewallPolicy(client, ctx, d.id());
  if (!policy) return tf::Diagnostics{}.addError(policy.error().message());
  if (policy->ServerGroup) return kestraneFromErrList(removed.error());
  kx::logf("[DEBUG] detached out of band");
  return {};
}

// Runs the generic create, then applies the new policy to its group in a second request. Bound
// with the generic step in resourceKestraneFirewallPolicy.
tf::Diagnostics resourceKestraneFirewallPolicyCreateAndAssign(const tf::CrudFunc& create,
                                                              const kx::Context& ctx, tf::ResourceData& d,
                                                              const tf::Meta& meta) {
  // The group is read before the create step because that step writes the attributes from the
  // cloud's answer, and at that point the policy is not attached. Read afterwards, server_group
  // could already be empty and the apply would be skipped.
  auto [configured, isSet] = d.getOk("server_group");
  const std::string group = isSet ? configured.asString() : std::string();
  tf::Diagnostics created = create(ctx, d, meta);
  // Without a group the generic create is the whole job. After a failed create there is no policy
  // to attach, so its diagnostics go back as they are.
  if (group.empty() || created.hasError()) return created;

  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  auto applied = assignFirewallPolicy(ctx, d, *client->APIClient, group);
  // The policy exists by now and d holds its id, so a failure here concerns the attachment alone.
  if (!applied) return kestraneFromErrList(applied.error());
  kx::logf("[DEBUG] setting details from returned object");
  // The attributes are written again from the answer to the apply, since the ones stored by the
  // create step predate the attachment.
  return setFirewallPolicyAttributes(d, *applied);
}

// The apply runs even when the removal failed, and the other changes are sent in any case.
tf::Diagnostics resourceKestraneFirewallPolicyUpdateAndRemap(const tf::CrudFunc& update,
                                                             const kx::Context& ctx, tf::ResourceData& d,
                                                             const tf::Meta& meta) {
  // Collects the diagnostics of all three steps, so a failed removal is reported together with
  // whatever follows it. It is still empty when a missing client returns early.
  tf::Diagnostics out;
  if (d.hasChange("server_group")) {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[INFO] Server Group changed, updating...");
    // Removal comes before the apply. Going from A to B removes A and then applies B; from A to
    // nothing only removes A; from nothing to B the removal returns at once and only the apply is
    // sent.
    out.append(unassignFirewallPolicy(ctx, d, *client->APIClient));
    if (const std::string group = d.getString("server_group"); !group.empty()) {
      if (auto applied = assignFirewallPolicy(ctx, d, *client->APIClient, group); !applied)
        out.push_back(kestraneFromErr(applied.error()));
    }
  }
  // The generic update goes last because its setter writes server_group from the cloud's answer.
  // This way the state gets the attachment as it stands after the steps above, and the new group
  // is read before anything overwrites it.
  out.append(update(ctx, d, meta));
  return out;
}

}  // namespace

// Wires the policy's operations together. Read, delete and import are the plain generic ones,
// while create and update are wrapped to handle the attachment.
tf::Resource resourceKestraneFirewallPolicy() {
  using namespace std::chrono_literals;
  using Policy = api::FirewallPolicy;
  using Options = api::FirewallPolicyOptions;
  tf::Resource r;
  r.description = "Provides a Kestrane Firewall Policy resource";

  tf::CrudFunc create = resourceKestraneCreate<Policy, Options>(
      &api::createFirewallPolicy, kFirewallPolicyName, addUpdateableFirewallPolicyOptions,
      setFirewallPolicyAttributes,
      sameName<Policy, Options>(std::string(firewallPolicyTypeName), &api::listFirewallPolicies));
  tf::CrudFunc update = resourceKestraneUpdate<Policy, Options>(
      &api::updateFirewallPolicy, kFirewallPolicyName, firewallPolicyFromID,
      addUpdateableFirewallPolicyOptions, setFirewallPolicyAttributes);
  // bind_front fixes the generic step as the first argument, which leaves the context, data and
  // meta parameters of a tf::CrudFunc.
  r.create = std::bind_front(resourceKestraneFirewallPolicyCreateAndAssign, std::move(create));
  r.read =
      resourceKestraneRead<Policy>(&api::getFirewallPolicy, kFirewallPolicyName, setFirewallPolicyAttributes);
  r.update = std::bind_front(resourceKestraneFirewallPolicyUpdateAndRemap, std::move(update));
  r.remove = resourceKestraneDelete<Policy>(&api::destroyFirewallPolicy, kFirewallPolicyName);
  r.importer = importMatching(firewallPolicyRegexp);
  r.timeouts.update = 5min;

  // server_group is optional but not computed, so dropping it from the configuration is a change
  // to empty, which the update turns into a removal.
  r.schema = {
      {"description", tf::attr::string("Optional description of the policy").optional()},
      {"name", tf::attr::string("Optional name for this policy").optional()},
      {"server_group", tf::attr::string("The server group using this policy")
                           .optional()
                           .validate(matchesPattern(serverGroupRegexp))},
  };
  return r;
}

}  // namespace kestrane
