/*
 * Walks a declared schema and collects each broken rule as a line of text instead of stopping at
 * the first; an empty result means no rule was broken. SchemaChecker recurses through the
 * attributes: block visits them, attribute applies the groups of rules, and shape calls block
 * again for a nested schema. Findings go to one shared vector, and references are resolved from
 * the root schema at any depth. For a full declaration, schemaProblems then checks the operations
 * and time-outs in entries and appends the faults found by shape::schemaFaults.
 */
#include "tf/schema_check.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// Names the configuration language keeps for itself in a resource block.
constexpr std::array<std::string_view, 7> kReservedNames = {
    "connection", "count", "depends_on", "for_each", "lifecycle", "provisioner", "provider"};

bool isPrimitive(ValueType t) {
  return t == ValueType::String || t == ValueType::Int || t == ValueType::Float || t == ValueType::Bool;
}

// The empty name is refused before name[0] is read. "_a1" passes; "1a" and "Name" do not.
bool validName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Compares without converting: a text default for an Int is refused here, although convertTo would
// try to parse it. A number fits Float in any case, but Int only if toInt64 yields a value.
// Collections fit nothing.
bool fitsType(const Value& v, ValueType t) {
  switch (v.type().kind()) {
    case Type::Kind::String:
      return t == ValueType::String;
    case Type::Kind::Bool:
      return t == ValueType::Bool;
    case Type::Kind::Number:
      if (t == ValueType::Float) return true;
      return t == ValueType::Int && v.asNumber().toInt64().has_value();
    default:
      return false;
  }
}

// The attribute a reference names: "name" at the top, or "block.0.name" inside a block.
const Attribute* lookUp(const SchemaMap& top, std::string_view ref) {
  // For "rule.0.port", "rule" is found first, the prefix is cut to "0.port", the index is dropped,
  // and "port" is looked up in the nested schema. "rule" alone returns the block's attribute,
  // while "rule.0" returns null because no name follows the index. The result points into the
  // schema, so it is valid only while that schema lives unchanged.
  const SchemaMap* schema = &top;
  while (true) {
    const size_t dot = ref.find('.');
    auto it = schema->find(std::string(ref.substr(0, dot)));
    if (it == schema->end()) return nullptr;
    if (dot == std::string_view::npos) return &it->second;
    ref.remove_prefix(dot + 1);
    const size_t next = ref.find('.');
    if (!it->second.elemResource || next == std::string_view::npos) return nullptr;
    ref.remove_prefix(next + 1);  // the element index
    schema = &it->second.elemResource->schema;
  }
}

// Keeps references to the root schema and the output vector, so both must outlive it.
class SchemaChecker {
 public:
  SchemaChecker(const SchemaMap& top, bool isDataSource, std::vector<std::string>& out)
      : top_(top), isDataSource_(isDataSource), out_(out) {}

  void block(const SchemaMap& schema, const std::string& prefix) {
    for (const auto& [name, a] : schema) attribute(prefix + name, name, a);
  }

 private:
  void problem(const std::string& path, std::string_view what) {
    out_.push_back(fmt::format("{}: {}", path, what));
  }

  // The path is for messages and the bare name for the naming rules: "rule.0.port" would fail
  // validName because of its dots.
  void attribute(const std::string& path, const std::string& name, const Attribute& a) {
    if (!validName(name)) problem(path, "a name is lower-case letters, digits and underscores");
    for (auto reserved : kReservedNames)
      if (!isDataSource_ && name == reserved) problem(path, "the name is reserved by Terraform");
    modes(path, a);
    defaults(path, a);
    references(path, a);
    shape(path, a);
  }

  void modes(const std::string& path, const Attribute& a) {
    if (a.required && (a.optional || a.computed)) problem(path, "required excludes optional and computed");
    if (!a.required && !a.optional && !a.computed) problem(path, "one of required, optional, computed");
    // Optional with computed is allowed and does not count as computed-only, since it can still be
    // configured and so may have a validator or force replacement.
    const bool computedOnly = a.computed && !a.optional;
    if (computedOnly && (a.validate || a.diffSuppress || a.diffSuppressWithMeta || a.forceNew))
      problem(path,
              "a computed-only attribute is never configured: no validation, suppression or replacement");
    if (isDataSource_ && a.forceNew) problem(path, "a data source replaces nothing");
  }

  void defaults(const std::string& path, const Attribute& a) {
    if (!a.defaultValue && !a.defaultFunc) return;
    if (a.defaultValue && a.defaultFunc) problem(path, "a default value or a default function, not both");
    if (a.required || !a.optional || a.computed)
      problem(path, "a default belongs to an optional, not computed attribute");
    // A default function is judged by its presence only and is not called here; the checks below
    // need an actual value.
    if (!a.defaultValue) return;
    if (!isPrimitive(a.type) || !fitsType(*a.defaultValue, a.type)) {
      problem(path, "the default does not fit the attribute's type");
      // Stops here so that the validator is not handed a value of the wrong type.
      return;
    }
    // Runs the declaration's real validator on the default and reports only its first error.
    if (a.validate) {
      ValidationResult r = a.validate(*a.defaultValue, path);
      if (!r.errors.empty())
        problem(path, fmt::format("its validator refuses the default: {}", r.errors.front()));
    }
  }

  void references(const std::string& path, const Attribute& a) {
    auto each = [&](const std::vector<std::string>& refs, std::string_view kind, bool selfAllowed) {
      for (const auto& ref : refs) {
        // Resolved from the root even for a nested attribute, so a sibling must be named in full,
        // as in "rule.0.port". The result is compared with &a by address, which works because both
        // point into the same schema tree.
        const Attribute* target = lookUp(top_, ref);
        if (target == nullptr)
          problem(path, fmt::format("{} names \"{}\", which is not declared", kind, ref));
        else if (target == &a && !selfAllowed)
          problem(path, fmt::format("{} names the attribute itself", kind));
        else if (target->computed && !target->optional)
          problem(path, fmt::format("{} names \"{}\", which is never configured", kind, ref));
      }
    };
    each(a.conflictsWith, "conflicts-with", false);
    each(a.requiredWith, "required-with", false);
    // The two group rules may list the attribute that carries them; the two pairwise rules above
    // may not.
    each(a.exactlyOneOf, "exactly-one-of", true);
    each(a.atLeastOneOf, "at-least-one-of", true);
    if (a.required && !a.conflictsWith.empty()) problem(path, "a required attribute conflicts with nothing");
  }

  // Primitives return early, so what follows may assume a collection. A stateFunc given to
  // stringList sits on the element and passes; given to blockList, it lands on the collection and
  // is reported.
  void shape(const std::string& path, const Attribute& a) {
    if (isPrimitive(a.type)) {
      if (a.elem || a.elemResource || a.setHash || a.minItems != 0 || a.maxItems != 0)
        problem(path, "a primitive attribute has no elements");
      return;
    }
    // A collection's own validator sees the whole value; the rest work on primitives.
    if (a.diffSuppressWithMeta || a.stateFunc)
      problem(path, "a collection is suppressed and stated through its element");
    // Equal means both are set or neither is; exactly one is allowed.
    if (static_cast<bool>(a.elem) == static_cast<bool>(a.elemResource))
      problem(path, "a collection has one element: a primitive or a block");
    if (a.elem && !isPrimitive(a.elem->type)) problem(path, "a collection's element attribute is primitive");
    if (a.type == ValueType::Map && (a.elemResource || a.minItems != 0 || a.maxItems != 0))
      problem(path, "a map holds primitives, without item limits");
    if (a.type == ValueType::Set && a.elemResource && !a.setHash)
      problem(path, "a set of blocks needs a hash function");
    if (a.type != ValueType::Set && a.setHash) problem(path, "only a set is hashed");
    // A maximum of 0 means unlimited, so min 2 with max 0 passes, while min 3 with max 2 is
    // reported.
    if (a.minItems < 0 || a.maxItems < 0 || (a.maxItems != 0 && a.minItems > a.maxItems))
      problem(path, "item limits are 0 <= min <= max");
    // Index 0 stands for any element, which gives nested paths the form that lookUp reads.
    if (a.elemResource) block(a.elemResource->schema, path + ".0.");
  }

  const SchemaMap& top_;
  bool isDataSource_;
  std::vector<std::string>& out_;
};

void entries(const Resource& r, bool isDataSource, std::vector<std::string>& out) {
  if (!r.read) out.emplace_back("read: every resource and data source reads");
  if (isDataSource) {
    if (r.create || r.update || r.remove || r.importer || r.importPassthrough ||
        !declaredTimeoutKeys(r.timeouts).empty())
      out.emplace_back("a data source only reads");
    // The operation and time-out rules below concern resources only.
    return;
  }
  if (!r.create || !r.remove) out.emplace_back("create, delete: a resource creates and deletes");
  // Looks at top-level attributes only; a nested block counts through its own flags. With "name"
  // forcing replacement and "labels" merely optional, update is needed; if both force replacement,
  // update must be absent. Computed-only attributes do not count.
  bool updatable = false;
  for (const auto& [name, a] : r.schema)
    if ((a.optional || a.required) && !a.forceNew) updatable = true;
  if (updatable && !r.update)
    out.emplace_back("update: a configurable attribute that does not replace needs one");
  if (!updatable && r.update)
    out.emplace_back("update: every configurable attribute replaces, so it never runs");
  const std::array<std::pair<const char*, const std::optional<std::chrono::nanoseconds>*>, 4> timeouts = {{
      {"create", &r.timeouts.create},
      {"read", &r.timeouts.read},
      {"update", &r.timeouts.update},
      {"delete", &r.timeouts.remove},
  }};
  // Must keep the order of the time-outs above, because the loop uses one index for both arrays.
  const std::array<bool, 4> has = {static_cast<bool>(r.create), static_cast<bool>(r.read),
                                   static_cast<bool>(r.update), static_cast<bool>(r.remove)};
  for (size_t i = 0; i < timeouts.size(); ++i) {
    const auto& [op, t] = timeouts[i];
    // The double dereference below, through the pointer and then the optional, is valid only after
    // this test.
    if (!t->has_value()) continue;
    if (!has[i])
      out.push_back(fmt::format("timeouts: {} is declared for an operation the resource lacks", op));
    if (**t <= std::chrono::nanoseconds(0)) out.push_back(fmt::format("timeouts: {} is not positive", op));
  }
  // An attribute of this name is a problem only when time-outs are declared too, since both would
  // claim it.
  if (r.schema.contains(shape::kTimeoutsKey) && !declaredTimeoutKeys(r.timeouts).empty())
    out.emplace_back("timeouts: the name is the time-out block's");
}

}  // namespace

std::vector<std::string> schemaProblems(const Resource& resource, bool isDataSource) {
  std::vector<std::string> out;
  SchemaChecker(resource.schema, isDataSource, out).block(resource.schema, "");
  entries(resource, isDataSource, out);
  // Also served with the schema, where Terraform shows them.
  for (auto& fault : shape::schemaFaults(resource.schema)) out.push_back(std::move(fault));
  return out;
}

std::vector<std::string> attributeProblems(const SchemaMap& schema) {
  std::vector<std::string> out;
  // Passing true leaves out the reserved-name rule and reports attributes that force replacement.
  SchemaChecker(schema, true, out).block(schema, "");
  return out;
}

}  // namespace tf
