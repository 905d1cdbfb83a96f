/*
 * Derives Terraform types and the wire schema from declared attributes, and reshapes values to fit
 * them. attributeType and blockType call each other to build nested types, and most of the value
 * functions recurse over the same structure: they fill zeros, convert, null unknowns, empty absent
 * blocks, apply defaults or blank write-only values. They take their input by const reference and
 * return the result, so callers must use what comes back. isBlock is the shared decision between
 * nested block and attribute, so wireBlock and emptyBlocks agree on it.
 */
#include "tf/schema_shape.h"

#include <fmt/format.h>

namespace tf::shape {
namespace {

// Int and Float share one type because Terraform has a single number type. Collection types would
// fall into the default, so attributeType handles them first.
Type primitiveType(ValueType t) {
  switch (t) {
    case ValueType::Int:
    case ValueType::Float:
      return Type::number();
    case ValueType::Bool:
      return Type::boolean();
    default:
      return Type::string();
  }
}

// A block list with an Int "port" gives object({port = number}) as its element type. With neither
// an element nor a nested schema, the element is text.
Type elementType(const Attribute& a) {
  if (a.elemResource) {
    // A map cannot hold objects in the legacy model: it holds texts.
    if (a.type == ValueType::Map) return Type::string();
    return blockType(a.elemResource->schema);
  }
  if (a.elem) return attributeType(*a.elem);
  return Type::string();
}

}  // namespace

bool isComputedOnly(const Attribute& a) { return a.computed && !a.optional && !a.required; }

// A computed-only list of blocks has nothing to configure, so wireBlock sends it as an ordinary
// attribute of type list of objects.
bool isBlock(const Attribute& a) {
  return (a.type == ValueType::List || a.type == ValueType::Set) && a.elemResource && !isComputedOnly(a);
}

Type attributeType(const Attribute& a) {
  switch (a.type) {
    case ValueType::List:
      return Type::list(elementType(a));
    case ValueType::Set:
      return Type::set(elementType(a));
    case ValueType::Map:
      return Type::map(elementType(a));
    default:
      return primitiveType(a.type);
  }
}

// Nested blocks are included next to plain attributes, so the object type covers the whole schema.
Type blockType(const SchemaMap& schema) {
  std::map<std::string, Type> attrs;
  for (const auto& [name, a] : schema) attrs.emplace(name, attributeType(a));
  return Type::object(std::move(attrs));
}

WireBlock wireBlock(const SchemaMap& schema, const std::string& description) {
  WireBlock block;
  block.description = description;
  for (const auto& [name, a] : schema) {
    if (isBlock(a)) {
      WireNestedBlock nb;
      nb.typeName = name;
      nb.block = wireBlock(a.elemResource->schema, a.elemResource->description);
      nb.nesting = a.type == ValueType::Set ? WireNestedBlock::Nesting::Set : WireNestedBlock::Nesting::List;
      // The minimum is enforced only for a required block: required with minItems 0 sends 1, while
      // optional with minItems 2 sends 0, so that the block can be left out.
      nb.minItems = a.required ? std::max(1, a.minItems) : 0;
      nb.maxItems = a.maxItems;
      // Keeps the minimum within the maximum: 3 with a maximum of 2 becomes 2. A maximum of 0 is
      // no limit and is skipped.
      if (nb.maxItems > 0 && nb.minItems > nb.maxItems) nb.minItems = nb.maxItems;
      block.blockTypes.push_back(std::move(nb));
      continue;
    }
    WireAttribute w;
    w.name = name;
    w.type = attributeType(a);
    w.description = a.description;
    // A required key whose default function yields a value need not be written.
    bool defaulted = a.required && a.defaultFunc && a.defaultFunc().has_value();
    // The default function runs each time the wire schema is built, so the same declaration is
    // sent as required or optional depending on what it returns then.
    w.required = a.required && !defaulted;
    w.optional = a.optional || defaulted;
    w.computed = a.computed;
    // Terraform does not accept an attribute that is both required and computed. One turned
    // optional by its default keeps its computed flag.
    if (w.required) w.computed = false;
    w.sensitive = a.sensitive;
    w.deprecated = !a.deprecated.empty();
    w.writeOnly = a.writeOnly;
    block.attributes.push_back(std::move(w));
  }
  return block;
}

// Empty collections carry the element type from attributeType, so the result still conforms to the
// schema.
Value zeroValue(const Attribute& a) {
  switch (a.type) {
    case ValueType::String:
      return Value::string("");
    case ValueType::Int:
    case ValueType::Float:
      return Value::number(0);
    case ValueType::Bool:
      return Value::boolean(false);
    case ValueType::List:
      return Value::list(attributeType(a).element(), {});
    case ValueType::Set:
      return Value::set(attributeType(a).element(), {});
    case ValueType::Map:
      return Value::map(attributeType(a).element(), {});
  }
  return Value::string("");
}

// Goes by the schema's names, not the value's: attributes the value lacks are filled with zeros,
// and those the schema lacks are dropped. The result therefore matches blockType(schema).
Value zeroFilledObject(const Value& v, const SchemaMap& schema) {
  std::map<std::string, Value> attrs;
  for (const auto& [name, a] : schema) {
    // attr is consulted only on a known, non-null object; a null pointer here leads to the zero
    // value.
    const Value* inner = (v.isNull() || !v.isKnown()) ? nullptr : v.attr(name);
    attrs.emplace(name, inner ? zeroFilled(*inner, a) : zeroValue(a));
  }
  return Value::objectOf(blockType(schema), std::move(attrs));
}

// Replaces null and unknown at every depth, calling zeroFilledObject for block elements. A null
// list of texts becomes an empty list, and [null, "a"] becomes ["", "a"]. Known primitives return
// unchanged.
Value zeroFilled(const Value& v, const Attribute& a) {
  if (v.isNull() || !v.isKnown()) return zeroValue(a);
  if (a.type != ValueType::List && a.type != ValueType::Set && a.type != ValueType::Map) return v;
  Type t = attributeType(a);
  auto fillElem = [&](const Value& e) -> Value {
    // Follows the choice made in elementType: a map with a nested schema holds texts, so its
    // entries must not be filled as objects.
    if (a.elemResource && a.type != ValueType::Map) return zeroFilledObject(e, a.elemResource->schema);
    if (a.elem) return zeroFilled(e, *a.elem);
    return e.isNull() || !e.isKnown() ? Value::string("") : e;
  };
  if (a.type == ValueType::Map) {
    std::map<std::string, Value> entries;
    for (const auto& [k, e] : v.entries()) entries.emplace(k, fillElem(e));
    return Value::map(t.element(), std::move(entries));
  }
  std::vector<Value> elems;
  for (const auto& e : v.elements()) elems.push_back(fillElem(e));
  return a.type == ValueType::List ? Value::list(t.element(), std::move(elems))
                                   : Value::set(t.element(), std::move(elems));
}

// Null and unknown count as zero, as do "", 0, false and an empty collection. A list holding one
// empty text is not zero because its length is 1, and a known object is not zero whatever it
// holds.
bool isZero(const Value& v) {
  if (v.isNull() || !v.isKnown()) return true;
  switch (v.type().kind()) {
    case Type::Kind::String:
      return v.asString().empty();
    case Type::Kind::Number:
      return v.asNumber().toDouble() == 0;
    case Type::Kind::Bool:
      return !v.asBool();
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Map:
    case Type::Kind::Tuple:
      return v.length() == 0;
    default:
      return false;
  }
}

// Dynamic is tested first because it takes any value as it is. Null and unknown then take on the
// target type whatever their source type, so a null text becomes a null number without an error.
kx::Result<Value> convertTo(const Value& v, const Type& t) {
  if (t.kind() == Type::Kind::Dynamic) return v;
  if (v.isNull()) return Value::null(t);
  if (!v.isKnown()) return Value::unknown(t);
  const Type::Kind from = v.type().kind();
  auto mismatch = [&]() {
    return kx::fail(fmt::format("cannot use {} as a value of type {}", v.debugString(), t.toJSON()));
  };
  switch (t.kind()) {
    case Type::Kind::String:
      if (from == Type::Kind::String) return v;
      if (from == Type::Kind::Number) return Value::string(v.asNumber().text());
      if (from == Type::Kind::Bool) return Value::string(v.asBool() ? "true" : "false");
      return mismatch();
    case Type::Kind::Number:
      if (from == Type::Kind::Number) return v;
      if (from == Type::Kind::String) {
        auto n = Number::fromText(v.asString());
        if (!n) return mismatch();
        return Value::number(*n);
      }
      return mismatch();
    case Type::Kind::Bool:
      if (from == Type::Kind::Bool) return v;
      // Only these exact spellings convert; "1", "True" and the number 1 are mismatches.
      if (from == Type::Kind::String && (v.asString() == "true" || v.asString() == "false"))
        return Value::boolean(v.asString() == "true");
      return mismatch();
    case Type::Kind::List:
    case Type::Kind::Set: {
      // Lists, sets and tuples convert into each other element by element. The first element that
      // fails ends the conversion, and its error is returned without its position.
      if (from != Type::Kind::List && from != Type::Kind::Set && from != Type::Kind::Tuple) return mismatch();
      std::vector<Value> elems;
      for (const auto& e : v.elements()) {
        auto c = convertTo(e, t.element());
        if (!c) return std::unexpected(c.error());
        elems.push_back(std::move(*c));
      }
      return t.kind() == Type::Kind::List ? Value::list(t.element(), std::move(elems))
                                          : Value::set(t.element(), std::move(elems));
    }
    case Type::Kind::Map: {
      if (from != Type::Kind::Map && from != Type::Kind::Object) return mismatch();
      std::map<std::string, Value> entries;
      for (const auto& [k, e] : v.entries()) {
        auto c = convertTo(e, t.element());
        if (!c) return std::unexpected(c.error());
        entries.emplace(k, std::move(*c));
      }
      return Value::map(t.element(), std::move(entries));
    }
    case Type::Kind::Object: {
      if (from != Type::Kind::Map && from != Type::Kind::Object) return mismatch();
      std::map<std::string, Value> attrs;
      for (const auto& [k, e] : v.entries()) {
        auto it = t.attributes().find(k);
        // A key the target type lacks is an error, whereas keys the value lacks are simply not
        // passed to objectOf.
        if (it == t.attributes().end()) return kx::fail(fmt::format("unsupported attribute \"{}\"", k));
        auto c = convertTo(e, it->second);
        if (!c) return std::unexpected(c.error());
        attrs.emplace(k, std::move(*c));
      }
      return Value::objectOf(t, std::move(attrs));
    }
    default:
      // Types without a rule of their own, such as tuples, must match exactly.
      if (v.type() == t) return v;
      return mismatch();
  }
}

// An unknown list becomes a null list of the same type, while a known list [unknown, "a"] keeps
// its length and becomes [null, "a"]. Wholly known values return early and are not rebuilt.
Value unknownsToNull(const Value& v) {
  if (!v.isKnown()) return Value::null(v.type());
  if (v.isNull() || v.isWhollyKnown()) return v;
  const Type& t = v.type();
  switch (t.kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple: {
      std::vector<Value> elems;
      for (const auto& e : v.elements()) elems.push_back(unknownsToNull(e));
      if (t.kind() == Type::Kind::List) return Value::list(t.element(), std::move(elems));
      if (t.kind() == Type::Kind::Set) return Value::set(t.element(), std::move(elems));
      // A tuple's type follows from its elements, so no element type is passed.
      return Value::tuple(std::move(elems));
    }
    case Type::Kind::Map:
    case Type::Kind::Object: {
      std::map<std::string, Value> entries;
      for (const auto& [k, e] : v.entries()) entries.emplace(k, unknownsToNull(e));
      if (t.kind() == Type::Kind::Map) return Value::map(t.element(), std::move(entries));
      return Value::objectOf(t, std::move(entries));
    }
    default:
      return v;
  }
}

// Turns a null nested block into an empty list or set and does the same inside each element. Plain
// attributes keep their nulls, and an unknown block stays unknown because its elements cannot be
// listed yet.
Value emptyBlocks(const Value& object, const SchemaMap& schema) {
  if (object.isNull() || !object.isKnown()) return object;
  Value out = object;
  for (const auto& [name, a] : schema) {
    if (!isBlock(a)) continue;
    const Value* cur = object.attr(name);
    if (!cur || !cur->isKnown()) continue;
    Type t = attributeType(a);
    std::vector<Value> elems;
    if (!cur->isNull())
      for (const auto& e : cur->elements()) elems.push_back(emptyBlocks(e, a.elemResource->schema));
    out = out.withAttr(name, a.type == ValueType::List ? Value::list(t.element(), std::move(elems))
                                                       : Value::set(t.element(), std::move(elems)));
  }
  return out;
}

Value withDefaults(const Value& object, const Type& type, const SchemaMap& schema) {
  // A null or unknown object is replaced by one built from the type, so that defaults have
  // something to be written to.
  Value out = object.isNull() || !object.isKnown() ? Value::objectOf(type, {}) : object;
  for (const auto& [name, a] : schema) {
    const Value* v = out.attr(name);
    // Any value that is present and not null wins over the default, including "", 0 and false.
    if (v && !v->isNull()) continue;
    std::optional<Value> dflt = a.defaultValue;
    // Called only when the attribute is unset and has no fixed default.
    if (!dflt && a.defaultFunc) dflt = a.defaultFunc();
    if (!dflt) continue;
    // Converted because the default may differ from the wire type: a number default on a String
    // attribute becomes its text. If the conversion fails, the attribute is left as it was.
    if (auto conv = convertTo(*dflt, attributeType(a))) out = out.withAttr(name, *conv);
  }
  return out;
}

// Handles top-level attributes only, which fits the rule in schemaFaults that write-only
// attributes sit at the top. Each null keeps the type of the value it replaces.
Value withoutWriteOnly(const Value& object, const SchemaMap& schema) {
  if (object.isNull() || !object.isKnown()) return object;
  Value out = object;
  for (const auto& [name, a] : schema)
    if (const Value* cur = object.attr(name); a.writeOnly && cur)
      out = out.withAttr(name, Value::null(cur->type()));
  return out;
}

// Recurses with nested set to true and prefixes the block's name without an index, so a path reads
// "rule.token", not "rule.0.token" as in SchemaChecker.
std::vector<std::string> schemaFaults(const SchemaMap& schema, bool nested) {
  std::vector<std::string> out;
  for (const auto& [name, a] : schema) {
    if (a.elemResource) {
      auto inner = schemaFaults(a.elemResource->schema, true);
      for (auto& f : inner) out.push_back(name + "." + f);
    }
    if (!a.writeOnly) continue;
    auto fault = [&](std::string_view why) {
      out.push_back(fmt::format("{}: a write-only attribute {}", name, why));
    };
    // Apply hands entries the configured values of top-level attributes only.
    if (nested) fault("must be at the top level");
    if (a.computed) fault("cannot be computed");
    if (a.defaultValue || a.defaultFunc) fault("cannot have a default");
    // The element is checked too because Builder stores a text collection's state function there.
    if (a.stateFunc || (a.elem && a.elem->stateFunc)) fault("cannot have a state function");
    if (a.forceNew) fault("cannot force a new resource");
  }
  return out;
}

// Null, unknown and a real empty text all give "", so callers that must tell them apart have to
// test the value first. Collections and objects fall back to their debug form.
std::string primitiveText(const Value& v) {
  if (v.isNull() || !v.isKnown()) return "";
  switch (v.type().kind()) {
    case Type::Kind::String:
      return v.asString();
    case Type::Kind::Number:
      return v.asNumber().text();
    case Type::Kind::Bool:
      return v.asBool() ? "true" : "false";
    default:
      return v.debugString();
  }
}

}  // namespace tf::shape
