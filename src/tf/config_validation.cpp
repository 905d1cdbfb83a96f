// Configuration checks made before any plan: the messages are those of the Go SDK, each
// diagnostic points at the attribute it is about. Unknown values are not checked yet.
#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "common/absl_view.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// Unknown is kept apart from Unset because the rules read it differently: conflictsWith ignores
// it, while atLeastOneOf and requiredWith accept it as filled in.
enum class Presence { Unset, Unknown, Set };

// Presence of an absolute dotted key ("image", "listener.0.port") in the configuration.
Presence lookup(const Value& root, std::string_view key) {
  Value cur = root;
  for (absl::string_view piece : absl::StrSplit(kx::toAbslView(key), '.')) {
    // Unknown is tested before null, and both before the type is looked at. With key
    // "listener.0.port", an unknown `listener` makes the whole key Unknown, and a null one makes
    // it Unset.
    if (!cur.isKnown()) return Presence::Unknown;
    if (cur.isNull()) return Presence::Unset;
    std::string part(piece);
    Type::Kind k = cur.type().kind();
    if (k == Type::Kind::Object) {
      const Value* next = cur.attr(part);
      if (!next) return Presence::Unset;
      cur = *next;
    } else if (k == Type::Kind::Map) {
      auto it = cur.entries().find(part);
      if (it == cur.entries().end()) return Presence::Unset;
      cur = it->second;
    } else if (k == Type::Kind::List || k == Type::Kind::Set || k == Type::Kind::Tuple) {
      // For lists, sets and tuples the piece is a zero-based position in elements(). With two
      // listeners, "listener.2.port" fails the bound test (2 >= 2) and is Unset, as is a piece
      // that does not start with a digit.
      size_t idx = 0;
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), idx);
      if (ec != std::errc() || idx >= cur.length()) return Presence::Unset;
      cur = cur.elements()[idx];
    } else {
      return Presence::Unset;
    }
  }
  // The loop tests each value before stepping into it, so the value reached last still needs its
  // own test.
  if (!cur.isKnown()) return Presence::Unknown;
  return cur.isNull() ? Presence::Unset : Presence::Set;
}

// Adds the attribute to its own group. Sorting gives messages a stable order, and removing
// duplicates keeps exactlyOneOf from counting one attribute twice: {"b", "a"} with self "b"
// becomes {"a", "b"}.
std::vector<std::string> withSelf(std::vector<std::string> keys, const std::string& self) {
  keys.push_back(self);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// block(), attribute() and element() call one another down the nested blocks. `root` stays the
// whole configuration throughout, since group rules name absolute keys. Both members are
// references, so they must outlive the checker.
struct Checker {
  const Value& root;
  Diagnostics& diags;

  void addResult(const ValidationResult& r, const AttributePath& path) {
    for (const auto& w : r.warnings) diags.addWarning(w, "", path);
    for (const auto& e : r.errors) diags.addError(e, "", path);
  }

  void exactlyOneOf(const std::string& key, const Attribute& a, const AttributePath& path) {
    if (a.exactlyOneOf.empty()) return;
    auto all = withSelf(a.exactlyOneOf, key);
    std::vector<std::string> specified;
    // An unknown member may still turn out set or null, so it only holds back the "must be
    // specified" error. Two members already set are an error whatever the unknown ones become.
    int unknown = 0;
    for (const auto& k : all) {
      Presence p = lookup(root, k);
      if (p == Presence::Unknown) ++unknown;
      if (p == Presence::Set) specified.push_back(k);
    }
    if (specified.empty() && unknown == 0)
      diags.addError(fmt::format("\"{}\": one of `{}` must be specified", key, fmt::join(all, ",")), "",
                     path);
    if (specified.size() > 1)
      diags.addError(fmt::format("\"{}\": only one of `{}` can be specified, but `{}` were specified.", key,
                                 fmt::join(all, ","), fmt::join(specified, ",")),
                     "", path);
  }

  void atLeastOneOf(const std::string& key, const Attribute& a, const AttributePath& path) {
    if (a.atLeastOneOf.empty()) return;
    auto all = withSelf(a.atLeastOneOf, key);
    for (const auto& k : all)
      if (lookup(root, k) != Presence::Unset) return;
    diags.addError(fmt::format("\"{}\": one of `{}` must be specified", key, fmt::join(all, ",")), "", path);
  }

  // attribute() calls this only when the attribute itself is given. Unknown partners pass, and the
  // first unset one ends the check, so several missing partners give a single error.
  void requiredWith(const std::string& key, const Attribute& a, const AttributePath& path) {
    if (a.requiredWith.empty()) return;
    auto all = withSelf(a.requiredWith, key);
    for (const auto& k : all)
      if (lookup(root, k) == Presence::Unset) {
        diags.addError(fmt::format("\"{}\": all of `{}` must be specified", key, fmt::join(all, ",")), "",
                       path);
        return;
      }
  }

  // The list is used without withSelf: the attribute is set by the time this runs, so a list
  // naming the attribute itself would report a conflict with itself.
  void conflictsWith(const std::string& key, const Attribute& a, const AttributePath& path) {
    for (const auto& k : a.conflictsWith)
      if (lookup(root, k) == Presence::Set)
        diags.addError(fmt::format("\"{}\": conflicts with {}", key, k), "", path);
  }

  void element(const Value& e, const Attribute& a, const std::string& key, const AttributePath& path) {
    if (!e.isKnown() || e.isNull()) return;
    // The trailing dot makes child keys absolute: "listener.0" gives the prefix "listener.0.", and
    // `port` becomes "listener.0.port", the form lookup() resolves.
    if (a.elemResource && a.type != ValueType::Map) {
      block(a.elemResource->schema, e, key + ".", path);
      return;
    }
    if (a.elem && a.elem->validate) addResult(a.elem->validate(e, key), path);
  }

  void attribute(const std::string& name, const Attribute& a, const Value& v, const std::string& key,
                 const AttributePath& path) {
    // These two rules run before the unset test because leaving an attribute out can be what
    // breaks them.
    exactlyOneOf(key, a, path);
    atLeastOneOf(key, a, path);
    // A block with no elements counts as not given. isKnown() guards length(), which has no
    // meaning for an unknown value.
    bool isUnset = v.isNull() || (shape::isBlock(a) && v.isKnown() && v.length() == 0);
    if (isUnset) {
      bool defaulted = a.defaultValue || (a.defaultFunc && a.defaultFunc());
      // Blocks are exempt here and do not return below, so that an absent one reaches the item
      // counts: 0 items against a minItems of 1 is reported there.
      if (a.required && !defaulted && !shape::isBlock(a))
        diags.addError(fmt::format("\"{}\": required field is not set", key), "", path);
      if (!shape::isBlock(a)) return;
    }
    if (shape::isComputedOnly(a) && !isUnset) {
      diags.addError(fmt::format("\"{}\": this field cannot be set", key), "", path);
      return;
    }
    if (!isUnset) requiredWith(key, a, path);
    // A list holding one unknown element is known but not wholly known. It skips the conflict and
    // deprecation checks, yet its length and its known elements are still checked below.
    if (!v.isWhollyKnown()) {
      if (!v.isKnown()) return;
    } else if (!isUnset) {
      conflictsWith(key, a, path);
      if (!a.deprecated.empty()) diags.addWarning("Argument is deprecated", a.deprecated, path);
    }
    if (!v.isKnown()) return;
    switch (a.type) {
      case ValueType::List:
      case ValueType::Set: {
        size_t n = v.isNull() ? 0 : v.length();
        // A limit of zero or less means no limit. Testing the sign first also keeps a negative
        // limit from becoming a huge size_t in the cast.
        if (a.maxItems > 0 && n > static_cast<size_t>(a.maxItems))
          diags.addError(fmt::format("{}: attribute supports {} item maximum, but config has {} declared",
                                     key, a.maxItems, n),
                         "", path);
        if (a.minItems > 0 && n < static_cast<size_t>(a.minItems))
          diags.addError(
              fmt::format("{}: attribute supports {} item as a minimum, but config has {} declared", key,
                          a.minItems, n),
              "", path);
        // This return has to follow the count checks, which a null block must still go through as
        // zero items.
        if (v.isNull()) return;
        for (size_t i = 0; i < n; ++i) {
          // Each element starts from a fresh copy of the path, otherwise the index steps would
          // pile up from one element to the next.
          AttributePath ep = path;
          // No path step addresses a set element: set diagnostics end at the set.
          if (a.type == ValueType::List) ep.push_back(PathStep::at(static_cast<int64_t>(i)));
          element(v.elements()[i], a, fmt::format("{}.{}", key, i), ep);
        }
        // The validator of the whole collection waits until every element is known, whereas
        // element() already validates the known ones singly.
        if (a.validate && v.isWhollyKnown()) addResult(a.validate(v, key), path);
        return;
      }
      case ValueType::Map:
        for (const auto& [k, e] : v.entries()) {
          AttributePath ep = path;
          ep.push_back(PathStep::key(k));
          element(e, a, fmt::format("{}.{}", key, k), ep);
        }
        if (a.validate && v.isWhollyKnown()) addResult(a.validate(v, key), path);
        return;
      default:
        if (a.validate) addResult(a.validate(v, key), path);
    }
  }

  void block(const SchemaMap& schema, const Value& obj, const std::string& prefix,
             const AttributePath& base) {
    for (const auto& [name, a] : schema) {
      // The walk follows the schema, not the object, so an attribute missing from the
      // configuration is still visited, as a typed null. The required and group checks depend on
      // that.
      Value v = Value::null(shape::attributeType(a));
      if (!obj.isNull() && obj.isKnown())
        if (const Value* inner = obj.attr(name)) v = *inner;
      AttributePath path = base;
      path.push_back(PathStep::attribute(name));
      attribute(name, a, v, prefix + name, path);
    }
  }
};

}  // namespace

Diagnostics validateConfig(const ResourceShape& shape, const Value& config,
                           const ClientCapabilities& client) {
  Diagnostics diags;
  // A null or unknown configuration gives no diagnostics, not even for required attributes.
  if (config.isNull() || !config.isKnown()) return diags;
  // An unknown value is reported too, since only null counts as leaving the attribute out.
  if (!client.writeOnlyAttributesAllowed)
    for (const auto& [name, a] : shape.schema)
      if (const Value* v = config.attr(name); a.writeOnly && v && !v->isNull())
        diags.addError(fmt::format("{}: write-only attributes need Terraform 1.11 or later", name), "",
                       {PathStep::attribute(name)});
  // The empty prefix and path make this the top level, where a key is just the attribute name.
  Checker{config, diags}.block(shape.schema, config, "", {});
  if (shape.hasTimeouts())
    if (const Value* t = config.attr(shape::kTimeoutsKey))
      diags.append(validateTimeouts(*t, shape.timeoutKeys));
  return diags;
}

// Runs the same schema walk as validateConfig, without the write-only and timeouts steps.
Diagnostics validateProviderConfig(const SchemaMap& schema, const Value& config) {
  Diagnostics diags;
  if (config.isNull() || !config.isKnown()) return diags;
  Checker{config, diags}.block(schema, config, "", {});
  return diags;
}

}  // namespace tf
