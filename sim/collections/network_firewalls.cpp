// Firewall policies, applied to at most one server group each, and their rules.
#include <fmt/format.h>

#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"

namespace sim {
namespace {

// Drives the defaults in createRule, the reading in applyRuleFields and the output in
// renderPolicy, so a field added here takes part in all three.
constexpr const char* kRuleFields[] = {"protocol",         "source",         "source_port", "destination",
                                       "destination_port", "icmp_type_name", "description"};

Json policySummary(const Call& c, std::string_view id) {
  return c.summary("firewall_policies", id, {"name", "description", "default", "created_at"});
}

// The policy does not store a list of its rules. They are found through each rule's
// `_firewall_policy`, so adding or erasing a rule needs no change to the policy.
Json renderPolicy(Call& c, const Json& stored) {
  Json out = stored;
  const std::string id = stored.value("id", "");
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  std::string group = stored.value("_server_group", "");
  out["server_group"] = group.empty() ? Json(nullptr) : serverGroupSummary(c, group);
  Json rules = Json::array();
  for (const Json* rule : c.state.linked("firewall_rules", "_firewall_policy", id)) {
    Json entry = c.summary("firewall_rules", rule->value("id", ""), {"created_at"});
    // Reading a key from a const record requires that it exists, which createRule ensures by
    // filling in every field.
    for (const char* key : kRuleFields) entry[key] = (*rule)[key];
    rules.push_back(entry);
  }
  out["rules"] = rules;
  return out;
}

Json renderRule(Call& c, const Json& stored) {
  Json out = stored;
  out["firewall_policy"] = policySummary(c, stored.value("_firewall_policy", ""));
  return out;
}

Json* findPolicy(Call& c) { return c.owned("firewall_policies", c.param("id")); }
Json* findRule(Call& c) { return c.owned("firewall_rules", c.param("id")); }

// Applies the policy to the group; nullopt on success, else the refusal.
std::optional<Reply> apply(Call& c, Json& policy, const std::string& groupId) {
  Json* group = c.owned("server_groups", groupId);
  if (group == nullptr) return unprocessable({fmt::format("server group {} not found", groupId)});
  const std::string id = policy.value("id", "");
  std::string current = policy.value("_server_group", "");
  // Applying a policy to the group it is already on succeeds without a change.
  if (current == groupId) return std::nullopt;
  if (!current.empty())
    return badState(fmt::format("firewall policy {} is already applied to {}", id, current));
  // Holds the other half of the one-to-one rule. With fwp-1 on grp-1, neither fwp-1 on grp-2 nor
  // fwp-2 on grp-1 is accepted.
  std::string other = group->value("_firewall_policy", "");
  if (!other.empty())
    return badState(fmt::format("server group {} already has firewall policy {}", groupId, other));
  // The link is stored on both records, and the two must agree. They are written only after all
  // the refusals above, so a refused call changes neither.
  policy["_server_group"] = groupId;
  (*group)["_firewall_policy"] = id;
  return std::nullopt;
}

// Refuses unless the named group is the one the policy is on. `groupId` must not refer to the
// policy's own field, which is cleared before the group is looked up; updatePolicy passes a copy.
std::optional<Reply> remove(Call& c, Json& policy, const std::string& groupId) {
  const std::string id = policy.value("id", "");
  if (policy.value("_server_group", "") != groupId) {
    return badState(fmt::format("firewall policy {} is not applied to {}", id, groupId));
  }
  policy["_server_group"] = "";
  if (Json* group = c.state.find("server_groups", groupId)) (*group)["_firewall_policy"] = "";
  return std::nullopt;
}

Reply createPolicy(Call& c) {
  BodyReader in(c.body);
  Json policy = c.newRecord("firewall_policies", "fwp", "firewall_policy");
  policy.update(Json{{"name", in.text("name").value_or("")},
                     {"description", in.text("description").value_or("")},
                     {"default", false},
                     {"_server_group", ""}});
  // Read before the test of the reader, so a fault in this field is reported together with those
  // of name and description.
  auto group = in.text("server_group");
  if (!in.ok()) return in.invalid();
  // Checked before anything is stored, so an unknown group leaves no policy behind.
  if (group && !group->empty() && c.owned("server_groups", *group) == nullptr) {
    return unprocessable({fmt::format("server group {} not found", *group)});
  }
  Json& stored = c.state.put("firewall_policies", std::move(policy));
  if (group && !group->empty()) {
    // The group exists by now but may already have another policy. In that case the new record is
    // erased again, and `stored` must not be used after that.
    if (auto refused = apply(c, stored, *group)) {
      c.state.erase("firewall_policies", stored.value("id", ""));
      return *refused;
    }
  }
  return created(renderPolicy(c, stored));
}

// `server_group` in an update moves the policy: empty text removes it.
Reply updatePolicy(Call& c) {
  Json* policy = findPolicy(c);
  if (policy == nullptr) return notFound("firewall_policy");
  BodyReader in(c.body);
  auto name = in.text("name");
  auto description = in.text("description");
  auto group = in.text("server_group");
  if (!in.ok()) return in.invalid();
  // Without the key the attachment stays as it is. The old group has to be released first because
  // apply refuses a policy that is still on another group; naming the current group skips the
  // release and changes nothing.
  if (group) {
    std::string current = policy->value("_server_group", "");
    if (!current.empty() && current != *group) remove(c, *policy, current);
    if (!group->empty()) {
      if (auto refused = apply(c, *policy, *group)) return *refused;
    }
  }
  if (name) (*policy)["name"] = *name;
  if (description) (*policy)["description"] = *description;
  return ok(renderPolicy(c, *policy));
}

Reply destroyPolicy(Call& c) {
  Json* policy = findPolicy(c);
  if (policy == nullptr) return notFound("firewall_policy");
  const std::string id = c.param("id");
  // createPolicy sets this to false, so the refusal does not concern policies made through the
  // POST route.
  if (policy->value("default", false))
    return badState(fmt::format("firewall policy {} is the default policy", id));
  // Rendered first, so the answer still shows the group and the rules that are removed below.
  Json answer = renderPolicy(c, *policy);
  // Without this the group would go on naming an erased policy, and apply would refuse to give it
  // a new one.
  if (Json* group = c.state.find("server_groups", policy->value("_server_group", ""))) {
    (*group)["_firewall_policy"] = "";
  }
  // Goes through ids and looks each rule up afresh, so no record pointer is used after an erase.
  for (const auto& ruleId : c.state.ids("firewall_rules")) {
    const Json* rule = c.state.find("firewall_rules", ruleId);
    if (rule != nullptr && rule->value("_firewall_policy", "") == id) c.state.erase("firewall_rules", ruleId);
  }
  c.state.erase("firewall_policies", id);
  return ok(answer);
}

// Serves both the apply and the remove route, which take the same body and differ only in the
// helper called. Both helpers return a value only when they refuse.
Reply attachmentAction(Call& c, bool applying) {
  Json* policy = findPolicy(c);
  if (policy == nullptr) return notFound("firewall_policy");
  BodyReader in(c.body);
  auto group = in.text("server_group");
  if (!group) in.fault("server_group is required");
  if (!in.ok()) return in.invalid();
  auto refused = applying ? apply(c, *policy, *group) : remove(c, *policy, *group);
  if (refused) return *refused;
  return accepted(renderPolicy(c, *policy));
}

bool validProtocol(const std::string& p) {
  if (p == "tcp" || p == "udp" || p == "icmp") return true;
  // Allowing only digits, and three at most, keeps stoi from throwing. "1000" fails here by its
  // length, while "256" gets through to fail on the next line and "255" passes.
  if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(p) <= 255;
}

// Fields that were not sent keep their value in the draft. The protocol is checked after the
// merge, so an update also checks the stored one; an empty protocol is accepted.
void applyRuleFields(BodyReader& in, Json& rule) {
  for (const char* key : kRuleFields) {
    if (auto v = in.text(key)) rule[key] = *v;
  }
  std::string protocol = rule.value("protocol", "");
  if (!protocol.empty() && !validProtocol(protocol))
    in.fault("protocol must be tcp, udp, icmp or a number up to 255");
}

Reply createRule(Call& c) {
  BodyReader in(c.body);
  Json rule = c.newRecord("firewall_rules", "fwr", "firewall_rule");
  // Every field must exist, if only as empty text, because renderPolicy reads them all without a
  // test.
  for (const char* key : kRuleFields) rule[key] = "";
  applyRuleFields(in, rule);
  auto policyId = in.text("firewall_policy");
  if (!policyId) in.fault("firewall_policy is required");
  if (!in.ok()) return in.invalid();
  // Looked up only once the body has no faults, and before the put, so a rule is not stored for a
  // policy that the caller cannot use.
  if (c.owned("firewall_policies", *policyId) == nullptr) {
    return unprocessable({fmt::format("firewall policy {} not found", *policyId)});
  }
  rule["_firewall_policy"] = *policyId;
  return created(renderRule(c, c.state.put("firewall_rules", std::move(rule))));
}

// A rule stays with its policy; naming another one is refused.
Reply updateRule(Call& c) {
  Json* rule = findRule(c);
  if (rule == nullptr) return notFound("firewall_rule");
  BodyReader in(c.body);
  // The edits go into a copy, which replaces the rule only if the whole body is accepted.
  Json changed = *rule;
  applyRuleFields(in, changed);
  auto policyId = in.text("firewall_policy");
  // Sending the id of the current policy is allowed; only a different one is a fault.
  if (policyId && *policyId != rule->value("_firewall_policy", "")) {
    in.fault("a rule cannot be moved to another firewall policy");
  }
  if (!in.ok()) return in.invalid();
  *rule = std::move(changed);
  return ok(renderRule(c, *rule));
}

Reply destroyRule(Call& c) {
  Json* rule = findRule(c);
  if (rule == nullptr) return notFound("firewall_rule");
  // Rendered before the erase, while the pointer still leads to a record.
  Json answer = renderRule(c, *rule);
  c.state.erase("firewall_rules", c.param("id"));
  return ok(answer);
}

}  // namespace

void addFirewallRoutes(Router& r) {
  addReadRoutes(r, "firewall_policies", "firewall_policy", renderPolicy);
  r.add("POST", "/1.0/firewall_policies", createPolicy);
  r.add("PUT", "/1.0/firewall_policies/{id}", updatePolicy);
  r.add("DELETE", "/1.0/firewall_policies/{id}", destroyPolicy);
  // The two routes bind the flag that picks between apply and remove.
  r.add("POST", "/1.0/firewall_policies/{id}/apply_to", [](Call& c) { return attachmentAction(c, true); });
  r.add("POST", "/1.0/firewall_policies/{id}/remove", [](Call& c) { return attachmentAction(c, false); });

  addReadRoutes(r, "firewall_rules", "firewall_rule", renderRule);
  r.add("POST", "/1.0/firewall_rules", createRule);
  r.add("PUT", "/1.0/firewall_rules/{id}", updateRule);
  r.add("DELETE", "/1.0/firewall_rules/{id}", destroyRule);
}

}  // namespace sim
