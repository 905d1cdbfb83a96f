/*
 * Implements Type as a handle to a shared, constant description, together with its JSON form.
 * Factories build a Rep once and fromRep wraps it, so copying a Type copies only a pointer and
 * nested types can be shared freely. Accessors return references into that Rep or to static empty
 * values, and comparison, the search for dynamic parts and JSON writing recurse through it.
 * Reading from JSON goes back through the same factories.
 */
#include <nlohmann/json.hpp>

#include "common/json_parse.h"
#include "tf/value.h"

namespace tf {

// Only the members that fit the kind are filled and the others stay empty. operator== and
// hasDynamicTypes rely on this, as they look at both containers without checking the kind.
struct Type::Rep {
  Kind kind = Kind::Dynamic;
  std::vector<Type> elems;  // element of a collection (one), or the tuple's elements
  std::map<std::string, Type> attrs;
};

namespace {

std::shared_ptr<const Type::Rep> primitiveRep(Type::Kind k) {
  auto r = std::make_shared<Type::Rep>();
  r->kind = k;
  return r;
}

// A local static is built on first use, so Types created during static initialisation in other
// source files find it ready.
const std::shared_ptr<const Type::Rep>& dynamicRep() {
  static const auto r = primitiveRep(Type::Kind::Dynamic);
  return r;
}

// Type nesting beyond this is refused when read from outside.
constexpr int kMaxTypeDepth = 64;

}  // namespace

Type::Type() : rep_(dynamicRep()) {}

// Starts from the dynamic type and swaps in the given Rep, which must not be null because the
// accessors dereference it unchecked.
Type Type::fromRep(std::shared_ptr<const Rep> rep) {
  Type t;
  t.rep_ = std::move(rep);
  return t;
}

Type Type::dynamic() { return Type(); }

Type Type::string() {
  // One shared instance lets comparisons between string types end at the pointer check in
  // operator==.
  static const Type t = fromRep(primitiveRep(Kind::String));
  return t;
}

Type Type::number() {
  static const Type t = fromRep(primitiveRep(Kind::Number));
  return t;
}

Type Type::boolean() {
  static const Type t = fromRep(primitiveRep(Kind::Bool));
  return t;
}

namespace {
// Puts exactly one entry in elems, which element() counts on when it reads the front.
std::shared_ptr<const Type::Rep> collectionRep(Type::Kind k, Type element) {
  auto r = std::make_shared<Type::Rep>();
  r->kind = k;
  r->elems.push_back(std::move(element));
  return r;
}
}  // namespace

Type Type::list(Type element) { return fromRep(collectionRep(Kind::List, std::move(element))); }
Type Type::set(Type element) { return fromRep(collectionRep(Kind::Set, std::move(element))); }
Type Type::map(Type element) { return fromRep(collectionRep(Kind::Map, std::move(element))); }

Type Type::object(std::map<std::string, Type> attributes) {
  auto r = std::make_shared<Rep>();
  r->kind = Kind::Object;
  r->attrs = std::move(attributes);
  return fromRep(std::move(r));
}

Type Type::tuple(std::vector<Type> elements) {
  auto r = std::make_shared<Rep>();
  r->kind = Kind::Tuple;
  r->elems = std::move(elements);
  return fromRep(std::move(r));
}

Type::Kind Type::kind() const { return rep_->kind; }

bool Type::isPrimitive() const {
  return rep_->kind == Kind::String || rep_->kind == Kind::Number || rep_->kind == Kind::Bool;
}

bool Type::isCollection() const {
  return rep_->kind == Kind::List || rep_->kind == Kind::Set || rep_->kind == Kind::Map;
}

// For a type that is not a collection, tuples included, this gives the dynamic type. Otherwise the
// reference points into the Rep and lasts as long as some Type holds it.
const Type& Type::element() const {
  static const Type none;
  return isCollection() ? rep_->elems.front() : none;
}

// Gives an empty map for anything but an object, since no other factory fills attrs.
const std::map<std::string, Type>& Type::attributes() const { return rep_->attrs; }

const std::vector<Type>& Type::tupleElements() const {
  static const std::vector<Type> none;
  return rep_->kind == Kind::Tuple ? rep_->elems : none;
}

// Searches depth first, so list(object({a: dynamic})) is true. An object or tuple without members
// is false.
bool Type::hasDynamicTypes() const {
  if (rep_->kind == Kind::Dynamic) return true;
  for (const auto& e : rep_->elems) {
    if (e.hasDynamicTypes()) return true;
  }
  for (const auto& [_, a] : rep_->attrs) {
    if (a.hasDynamicTypes()) return true;
  }
  return false;
}

// Types sharing a Rep are equal at once; otherwise the structure is compared recursively. The kind
// has to be part of it, since list(string) and set(string) have equal elems.
bool Type::operator==(const Type& other) const {
  if (rep_ == other.rep_) return true;
  return rep_->kind == other.rep_->kind && rep_->elems == other.rep_->elems &&
         rep_->attrs == other.rep_->attrs;
}

namespace {

// Primitives become a plain name and the rest an array that starts with the kind: an object with a
// string "name" gives ["object",{"name":"string"}].
nlohmann::json typeToJSON(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::Dynamic:
      return "dynamic";
    case Type::Kind::String:
      return "string";
    case Type::Kind::Number:
      return "number";
    case Type::Kind::Bool:
      return "bool";
    case Type::Kind::List:
      return nlohmann::json::array({"list", typeToJSON(t.element())});
    case Type::Kind::Set:
      return nlohmann::json::array({"set", typeToJSON(t.element())});
    case Type::Kind::Map:
      return nlohmann::json::array({"map", typeToJSON(t.element())});
    case Type::Kind::Object: {
      auto attrs = nlohmann::json::object();
      for (const auto& [name, at] : t.attributes()) attrs[name] = typeToJSON(at);
      return nlohmann::json::array({"object", std::move(attrs)});
    }
    case Type::Kind::Tuple: {
      auto elems = nlohmann::json::array();
      for (const auto& et : t.tupleElements()) elems.push_back(typeToJSON(et));
      return nlohmann::json::array({"tuple", std::move(elems)});
    }
  }
  // Reached only if the kind is none of the enumerators; the switch has no default case.
  return "dynamic";
}

}  // namespace

std::string Type::toJSON() const { return typeToJSON(*this).dump(); }

// The inverse of typeToJSON. Errors from inner types are passed up unchanged, so the message names
// the innermost problem without its position.
kx::Result<Type> Type::fromJSONValue(const nlohmann::json& j, int depth) {
  // Bounds the recursion. The outermost type has depth 0, so a string inside 64 lists is still
  // read and one inside 65 is refused.
  if (depth > kMaxTypeDepth) return kx::fail("type description is nested too deeply");
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "string") return Type::string();
    if (s == "number") return Type::number();
    if (s == "bool") return Type::boolean();
    if (s == "dynamic") return Type::dynamic();
    return kx::fail("invalid primitive type name \"" + s + "\"");
  }
  // The size is tested before the first element is touched, and the reads of j[0] and j[1] below
  // depend on it.
  if (!j.is_array() || j.size() < 2 || !j[0].is_string()) {
    return kx::fail("invalid type description: expected a type name or [kind, ...] array");
  }
  const auto& kind = j[0].get_ref<const std::string&>();
  const auto& arg = j[1];
  if (kind == "list" || kind == "set" || kind == "map") {
    if (j.size() != 2) return kx::fail("invalid " + kind + " type description: expected 2 elements");
    auto elem = fromJSONValue(arg, depth + 1);
    if (!elem) return elem;
    if (kind == "list") return Type::list(*elem);
    if (kind == "set") return Type::set(*elem);
    return Type::map(*elem);
  }
  if (kind == "object") {
    // A third element lists optional attributes; it only matters in type constraints.
    if (j.size() > 3 || !arg.is_object()) return kx::fail("invalid object type description");
    // The optional list is checked for its form and then ignored: ["object",{"a":"string"},["a"]]
    // gives the same Type as without the third element.
    if (j.size() == 3 && !j[2].is_array())
      return kx::fail("invalid object type description: bad optional list");
    std::map<std::string, Type> attrs;
    for (const auto& [name, at] : arg.items()) {
      auto t = fromJSONValue(at, depth + 1);
      if (!t) return t;
      attrs.emplace(name, *t);
    }
    return Type::object(std::move(attrs));
  }
  if (kind == "tuple") {
    if (j.size() != 2 || !arg.is_array()) return kx::fail("invalid tuple type description");
    std::vector<Type> elems;
    // Element order is part of a tuple's type and is kept. An empty array is accepted and gives a
    // tuple with no elements.
    for (const auto& et : arg) {
      auto t = fromJSONValue(et, depth + 1);
      if (!t) return t;
      elems.push_back(*t);
    }
    return Type::tuple(std::move(elems));
  }
  return kx::fail("invalid type kind \"" + kind + "\"");
}

// Malformed JSON and a well-formed but invalid description both come back as errors; only the
// first gets this prefix.
kx::Result<Type> Type::fromJSON(std::string_view json) {
  auto j = kx::parseJSON(json);
  if (!j) return kx::fail("invalid type description: " + j.error().message());
  return fromJSONValue(*j, 0);
}

}  // namespace tf
