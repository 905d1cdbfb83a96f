// One rule of a firewall policy. A rule cannot move between policies, so a new policy
// regenerates it: the old rule is destroyed and a new one, with a new identifier, created.
#include "kestrane/network/firewall_rule.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>

#include "api/client.h"
#include "api/firewall_rules.h"
#include "kestrane/resource_kestrane_context_funcs.h"
#include "kestrane/util.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

constexpr const char* kObjectName = "Firewall Rule";
constexpr const char* kPortSetDescription =
    "single port, multiple ports or range separated by '-' or ':'; upto 255 characters example - '80', "
    "'80,443,21' or '3000-3999'";
constexpr const char* kTargetDescription = "Subnet, ServerGroup or ServerID";

tf::Diagnostics setFirewallRuleAttributes(tf::ResourceData& d, const api::FirewallRule& rule) {
  tf::Diagnostics diags;
  auto put = [&](std::string_view key, const std::string& value) {
    if (auto s = d.set(key, value); !s) diags.addError(fmt::format("unexpected: {}", s.error().message()));
  };
  d.setId(rule.ID);
  // A rule answered without its policy has none to show.
  put("firewall_policy", rule.FirewallPolicy ? rule.FirewallPolicy->ID : std::string());
  put("protocol", rule.Protocol);
  put("source", rule.Source);
  put("source_port", rule.SourcePort);
  put("destination", rule.Destination);
  put("destination_port", rule.DestinationPort);
  put("icmp_type_name", rule.IcmpTypeName);
  put("description", rule.Description);
  return diags;
}

// A configured text is sent on every request; one removed since the last apply is sent
// as the empty text so that the cloud clears it too.
void assignConfiguredString(const tf::ResourceData& d, std::optional<std::string>& field,
                            std::string_view key) {
  if (std::string text = d.getString(key); !text.empty()) {
    field = std::move(text);
    return;
  }
  assignString(d, field, key);
}

tf::Diagnostics addUpdateableFirewallRuleOptions(const tf::ResourceData& d,
                                                 api::FirewallRuleOptions& options) {
  if (d.hasChange("firewall_policy")) options.FirewallPolicy = d.getString("firewall_policy");
  assignConfiguredString(d, options.Protocol, "protocol");
  assignConfiguredString(d, options.Source, "source");
  assignConfiguredString(d, options.SourcePort, "source_port");
  assignConfiguredString(d, options.Destination, "destination");
  assignConfiguredString(d, options.DestinationPort, "destination_port");
  assignConfiguredString(d, options.IcmpTypeName, "icmp_type_name");
  assignConfiguredString(d, options.Description, "description");
  return {};
}

api::FirewallRuleOptions firewallRuleFromID(const std::string& id) {
  return api::FirewallRuleOptions{.ID = id};
}

tf::Diagnostics resourceKestraneFirewallRuleUpdateAndRegenerate(const tf::CrudFunc& create,
                                                                const tf::CrudFunc& update,
                                                                const tf::CrudFunc& remove,
                                                                const kx::Context& ctx, tf::ResourceData& d,
                                                                const tf::Meta& meta) {
  if (!d.hasChange("firewall_policy")) return update(ctx, d, meta);
  kx::logf("[INFO] Firewall Policy changed, regenerating rule");
  kx::logf("[INFO] Removing original rule {}", d.id());
  if (auto removed = remove(ctx, d, meta); removed.hasError()) return removed;
  kx::logf("[INFO] Creating new rule");
  return create(ctx, d, meta);
}

// Accepts a whole number from 0 to 255 written in decimal.
tf::ValidationResult decimalByte(const tf::Value& value, const std::string& key) {
  const std::string& text = value.asString();
  const bool digits =
      !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoi(text) <= 255) return {};
  return {.warnings = {},
          .errors = {fmt::format("expected {} to be a decimal number from 0 to 255, got {}", key, text)}};
}

// Every check must pass; the messages of all that fail are reported.
tf::ValidateFunc allOf(std::vector<tf::ValidateFunc> checks) {
  return [checks = std::move(checks)](const tf::Value& value, const std::string& key) {
    tf::ValidationResult out;
    for (const auto& check : checks) {
      auto r = check(value, key);
      out.warnings.insert(out.warnings.end(), r.warnings.begin(), r.warnings.end());
      out.errors.insert(out.errors.end(), r.errors.begin(), r.errors.end());
    }
    return out;
  };
}

tf::Attribute optionalText(std::string description, tf::ValidateFunc validate = nullptr) {
  tf::Attribute a;
  a.type = tf::ValueType::String;
  a.optional = true;
  a.description = std::move(description);
  a.validate = std::move(validate);
  return a;
}

tf::ValidateFunc portSet() {
  return allOf({matchesPattern(portRangeRegexp), tf::validation::StringLenBetween(1, 255)});
}

}  // namespace

tf::Resource resourceKestraneFirewallRule() {
  using namespace std::chrono_literals;
  using Rule = api::FirewallRule;
  using Options = api::FirewallRuleOptions;
  tf::Resource r;
  r.description = "Provides a Kestrane Firewall Rule resource";

  tf::CrudFunc create =
      resourceKestraneCreate<Rule, Options>(&api::FirewallRuleOperations::CreateFirewallRule, kObjectName,
                                            addUpdateableFirewallRuleOptions, setFirewallRuleAttributes);
  tf::CrudFunc update = resourceKestraneUpdate<Rule, Options>(
      &api::FirewallRuleOperations::UpdateFirewallRule, kObjectName, firewallRuleFromID,
      addUpdateableFirewallRuleOptions, setFirewallRuleAttributes);
  tf::CrudFunc remove =
      resourceKestraneDelete<Rule>(&api::FirewallRuleOperations::DestroyFirewallRule, kObjectName);
  r.create = create;
  r.read = resourceKestraneRead<Rule>(&api::FirewallRuleOperations::FirewallRule, kObjectName,
                                      setFirewallRuleAttributes);
  r.update = std::bind_front(resourceKestraneFirewallRuleUpdateAndRegenerate, create, update, remove);
  r.remove = remove;
  r.importPassthrough = true;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  r.schema["description"] = optionalText("User editable label");
  tf::Attribute destination = optionalText(kTargetDescription, stringIsValidFirewallTarget());
  destination.conflictsWith = {"source"};
  r.schema["destination"] = destination;
  r.schema["destination_port"] = optionalText(kPortSetDescription, portSet());
  tf::Attribute policy =
      optionalText("The firewall policy this rule is linked to", matchesPattern(firewallPolicyRegexp));
  policy.optional = false;
  policy.required = true;
  r.schema["firewall_policy"] = policy;
  r.schema["icmp_type_name"] =
      optionalText("ICMP type name. 'echo-request', 'echo-reply'",
                   tf::validation::Any({matchesPattern(icmpTypeRegexp), decimalByte}));
  r.schema["protocol"] = optionalText(
      "Protocol Number, or one of tcp, udp, icmp",
      tf::validation::Any({tf::validation::StringInSlice({"tcp", "udp", "icmp"}, false), decimalByte}));
  tf::Attribute source = optionalText(kTargetDescription, stringIsValidFirewallTarget());
  source.conflictsWith = {"destination"};
  r.schema["source"] = source;
  r.schema["source_port"] = optionalText(kPortSetDescription, portSet());
  return r;
}

}  // namespace kestrane
