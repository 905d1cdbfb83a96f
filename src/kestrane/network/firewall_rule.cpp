// One rule of a firewall policy. A rule cannot move between policies, so a new policy
// replaces it: the plan shows the new identifier as unknown, so whatever refers to the rule
// follows it in the same apply.
#include "kestrane/network/firewall_rule.h"

#include <fmt/format.h>

#include <chrono>

#include "api/client.h"
#include "api/firewall_policies.h"
#include "api/firewall_rules.h"
#include "kestrane/assign.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "kestrane/validators.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
// Must match the instantiation in generic_operations.cpp. No same-name check is declared, because
// rules are matched by firewallRuleCreateCheck instead.
KX_GENERIC_OPERATIONS_EXTERN(api::FirewallRule, api::FirewallRuleOptions)

namespace {

constexpr const char* kFirewallRuleName = "Firewall Rule";
constexpr const char* kPortSetDescription =
    "single port, multiple ports or range separated by '-' or ':'; upto 255 characters example - '80', "
    "'80,443,21' or '3000-3999'";
constexpr const char* kTargetDescription = "Subnet, ServerGroup or ServerID";

// Rules have no name: a lost create may have made any rule of its policy with its description.
CreateCheck<api::FirewallRule, api::FirewallRuleOptions> firewallRuleCreateCheck() {
  using R = api::FirewallRule;
  using O = api::FirewallRuleOptions;
  // The four parts are the resource type name, the call that lists candidates, the test that
  // matches a listed rule to the options, and a text naming the policy concerned.
  return {std::string(firewallRuleTypeName), &api::listFirewallRules,
          [](const R& r, const O& o) {
            // The policy must match, and the description only if one was sent. With no description
            // in the options, every rule of that policy matches; with "web", only its rules
            // described as "web" do. A listed rule without a policy never matches.
            return r.FirewallPolicy && r.FirewallPolicy->ID == o.FirewallPolicy &&
                   (!o.Description || r.Description == *o.Description);
          },
          [](const O& o) { return fmt::format("of firewall policy {}", o.FirewallPolicy); }};
}

// Copies a rule as the cloud answered it into the resource data; create, read and update share it
// as their setter.
tf::Diagnostics setFirewallRuleAttributes(tf::ResourceData& d, const api::FirewallRule& rule) {
  d.setId(rule.ID);
  tf::AttributeWriter w(d);
  // A rule answered without its policy has none to show.
  w.set("firewall_policy", rule.FirewallPolicy ? rule.FirewallPolicy->ID : std::string());
  w.set("protocol", rule.Protocol);
  w.set("source", rule.Source);
  w.set("source_port", rule.SourcePort);
  w.set("destination", rule.Destination);
  w.set("destination_port", rule.DestinationPort);
  w.set("icmp_type_name", rule.IcmpTypeName);
  w.set("description", rule.Description);
  return std::move(w).diagnostics();
}

// A configured text is sent on every request; one removed since the last apply is sent
// as the empty text so that the cloud clears it too.
void assignConfiguredString(const tf::ResourceData& d, std::optional<std::string>& field,
                            std::string_view key) {
  // A text that is set goes out whether or not it changed, so an update of the description alone
  // still carries the rule's protocol, source and ports.
  if (std::string text = d.getString(key); !text.empty()) {
    field = std::move(text);
    return;
  }
  // Reached only with an empty text. assignString then settles whether the field is sent as empty,
  // for a removed value, or left unset.
  assignString(d, field, key);
}

// Fills the request for both create and update. On an update the options already hold the
// identifier from firewallRuleFromID.
tf::Diagnostics addUpdateableFirewallRuleOptions(const tf::ResourceData& d,
                                                 api::FirewallRuleOptions& options) {
  // The policy is forceNew, so it changes only when a rule is being created. An ordinary update
  // therefore leaves it out of the request, unlike the texts below, which are repeated every time.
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

// Starting options for the generic update, holding the identifier alone.
api::FirewallRuleOptions firewallRuleFromID(const std::string& id) {
  return api::FirewallRuleOptions{.ID = id};
}

// Accepts a whole number from 0 to 255 written in decimal.
tf::ValidationResult decimalByte(const tf::Value& value, const std::string& key) {
  const std::string& text = value.asString();
  // Checking for one to three digits first keeps std::stoi from throwing on an empty, non-numeric
  // or huge text. Signs and spaces are refused here as well, so "-1" and " 6" fail, while "007"
  // passes.
  const bool digits =
      !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  // Three digits can still be too large: "255" is accepted, "256" falls through to the error.
  if (digits && std::stoi(text) <= 255) return {};
  return {.warnings = {},
          .errors = {fmt::format("expected {} to be a decimal number from 0 to 255, got {}", key, text)}};
}

// Every check must pass; the messages of all that fail are reported.
tf::ValidateFunc allOf(std::vector<tf::ValidateFunc> checks) {
  // The checks are moved into the returned function, which owns them for as long as the schema
  // keeps it. An empty list of checks accepts everything.
  return [checks = std::move(checks)](const tf::Value& value, const std::string& key) {
    tf::ValidationResult out;
    for (const auto& check : checks) {
      // The loop does not stop at the first failure, so a value that is both malformed and too
      // long gets both messages in one run.
      auto r = check(value, key);
      out.warnings.insert(out.warnings.end(), r.warnings.begin(), r.warnings.end());
      out.errors.insert(out.errors.end(), r.errors.begin(), r.errors.end());
    }
    return out;
  };
}

// Shared by source_port and destination_port. The pattern governs the form of the text and the
// length check bounds it to 1 through 255 characters, so an empty text is refused.
tf::ValidateFunc portSet() {
  return allOf({matchesPattern(portRangeRegexp), tf::validation::StringLenBetween(1, 255)});
}

}  // namespace

// Wires the rule's operations to the generic ones; unlike the policy, no step needs a wrapper. The
// two fillers and the create check above supply all that is specific to rules.
tf::Resource resourceKestraneFirewallRule() {
  using namespace std::chrono_literals;
  using Rule = api::FirewallRule;
  using Options = api::FirewallRuleOptions;
  tf::Resource r;
  r.description = "Provides a Kestrane Firewall Rule resource";

  // The create check lets the generic create look for a matching rule by policy and description,
  // since there is no name to search for.
  r.create = resourceKestraneCreate<Rule, Options>(&api::createFirewallRule, kFirewallRuleName,
                                                   addUpdateableFirewallRuleOptions,
                                                   setFirewallRuleAttributes, firewallRuleCreateCheck());
  r.read = resourceKestraneRead<Rule>(&api::getFirewallRule, kFirewallRuleName, setFirewallRuleAttributes);
  r.update =
      resourceKestraneUpdate<Rule, Options>(&api::updateFirewallRule, kFirewallRuleName, firewallRuleFromID,
                                            addUpdateableFirewallRuleOptions, setFirewallRuleAttributes);
  r.remove = resourceKestraneDelete<Rule>(&api::destroyFirewallRule, kFirewallRuleName);
  r.importer = importMatching(firewallRuleRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  // source and destination exclude each other, declared on both sides so that the conflict is
  // reported from either one; both are optional. The protocol is one of three lower-case words or
  // a number: "tcp" and "6" pass, "TCP" and "300" do not. icmp_type_name likewise takes a pattern
  // match or a number up to 255. firewall_policy is the one required attribute, and changing it
  // replaces the rule.
  r.schema = {
      {"description", tf::attr::string("User editable label").optional()},
      {"destination", tf::attr::string(kTargetDescription)
                          .optional()
                          .conflictsWith({"source"})
                          .validate(stringIsValidFirewallTarget())},
      {"destination_port", tf::attr::string(kPortSetDescription).optional().validate(portSet())},
      {"firewall_policy", tf::attr::string("The firewall policy this rule is linked to")
                              .required()
                              .forceNew()
                              .validate(matchesPattern(firewallPolicyRegexp))},
      {"icmp_type_name", tf::attr::string("ICMP type name. 'echo-request', 'echo-reply'")
                             .optional()
                             .validate(tf::validation::Any({matchesPattern(icmpTypeRegexp), decimalByte}))},
      {"protocol", tf::attr::string("Protocol Number, or one of tcp, udp, icmp")
                       .optional()
                       .validate(tf::validation::Any(
                           {tf::validation::StringInSlice({"tcp", "udp", "icmp"}, false), decimalByte}))},
      {"source", tf::attr::string(kTargetDescription)
                     .optional()
                     .conflictsWith({"destination"})
                     .validate(stringIsValidFirewallTarget())},
      {"source_port", tf::attr::string(kPortSetDescription).optional().validate(portSet())},
  };
  return r;
}

}  // namespace kestrane
