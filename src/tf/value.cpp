/*
 * Keeps each value in a shared Rep that is const once a Value holds it, so copying a Value copies
 * a pointer and withAttr builds a new value. Factories fill a Rep, record whether anything inside
 * is unknown, and only then hand it over. One ordering, compareValues, serves equality, less and
 * the canonical order of sets, so a change to it affects all three. Accessors read the Rep's
 * variant and fall back to an empty default when it holds something else; conversion and debug
 * output are built on them.
 */
#include "tf/value.h"

#include <algorithm>
#include <variant>

namespace tf {

// For null and unknown values data stays monostate. For known ones it follows the kind of type: a
// vector for lists, sets and tuples, a map for maps and objects.
struct Value::Rep {
  enum class State { Null, Unknown, Known };
  Type type;
  State state = State::Null;
  // Worked out once at construction, which is enough because the Rep does not change afterwards. A
  // null counts as wholly known.
  bool whollyKnown = true;
  std::variant<std::monostate, std::string, Number, bool, std::vector<Value>, std::map<std::string, Value>>
      data;
};

namespace {

using State = Value::Rep::State;

// All default-constructed values share this Rep, so the "Value v;" that opens the factories
// allocates nothing after the first time.
std::shared_ptr<const Value::Rep> nullDynamicRep() {
  static const auto r = std::make_shared<const Value::Rep>();
  return r;
}

// Returns a non-const Rep so that the container factories can still set whollyKnown; the default
// of true is right for primitives only.
template <class T>
std::shared_ptr<Value::Rep> knownRep(Type type, T data) {
  auto r = std::make_shared<Value::Rep>();
  r->type = std::move(type);
  r->state = State::Known;
  r->data = std::move(data);
  return r;
}

// Looks one level down, since each child already carries the answer for everything inside it. An
// empty container is wholly known.
bool allKnown(const std::vector<Value>& vs) {
  return std::all_of(vs.begin(), vs.end(), [](const Value& v) { return v.isWhollyKnown(); });
}

bool allKnown(const std::map<std::string, Value>& vs) {
  return std::all_of(vs.begin(), vs.end(), [](const auto& kv) { return kv.second.isWhollyKnown(); });
}

int compareNumbers(const Number& a, const Number& b) {
  if (a == b) return 0;
  const double da = a.toDouble(), db = b.toDouble();
  if (da != db) return da < db ? -1 : 1;
  // Equal as doubles but different numbers: order by exact text for a stable total order.
  const auto ta = a.text(), tb = b.text();
  return ta < tb ? -1 : (ta == tb ? 0 : 1);
}

// Declared early because the container comparisons below and compareValues call each other.
int compareValues(const Value& a, const Value& b);

// The first difference decides, and a sequence that is the start of the other comes first: [1],
// then [1, 2], then [2].
int compareSequences(const std::vector<Value>& a, const std::vector<Value>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = compareValues(a[i], b[i])) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}

// Both maps iterate in key order, so one walk in step is enough. Keys weigh more than values: {a =
// 2} comes before {b = 1}.
int compareEntries(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return ia->first < ib->first ? -1 : 1;
    if (int c = compareValues(ia->second, ib->second)) return c;
  }
  if (ia == a.end() && ib == b.end()) return 0;
  return ia == a.end() ? -1 : 1;
}

int rank(const Value& v) { return v.isNull() ? 0 : (!v.isKnown() ? 1 : 2); }

int compareValues(const Value& a, const Value& b) {
  // Values of different types are ordered by their type's JSON text alone. Unequal types must
  // therefore have unequal JSON, or each would sort after the other.
  if (a.type() != b.type()) {
    const auto ta = a.type().toJSON(), tb = b.type().toJSON();
    return ta < tb ? -1 : 1;
  }
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  // Two nulls or two unknowns of one type tie, as they have no content to compare.
  if (rank(a) < 2) return 0;
  switch (a.type().kind()) {
    case Type::Kind::String:
      return a.asString().compare(b.asString()) < 0 ? -1 : (a.asString() == b.asString() ? 0 : 1);
    case Type::Kind::Number:
      return compareNumbers(a.asNumber(), b.asNumber());
    case Type::Kind::Bool:
      return a.asBool() == b.asBool() ? 0 : (a.asBool() ? 1 : -1);
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      return compareSequences(a.elements(), b.elements());
    case Type::Kind::Map:
    case Type::Kind::Object:
      return compareEntries(a.entries(), b.entries());
    case Type::Kind::Dynamic:
      return 0;
  }
  return 0;
}

}  // namespace

Value::Value() : rep_(nullDynamicRep()) {}

Value Value::null(Type t) {
  auto r = std::make_shared<Rep>();
  r->type = std::move(t);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::unknown(Type t) {
  auto r = std::make_shared<Rep>();
  r->type = std::move(t);
  r->state = State::Unknown;
  // Containers read this flag from their children, so leaving it true would hide the unknown at
  // every level above.
  r->whollyKnown = false;
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.rep_ = knownRep(Type::string(), std::move(s));
  return v;
}

Value Value::number(Number n) {
  Value v;
  v.rep_ = knownRep(Type::number(), std::move(n));
  return v;
}

Value Value::boolean(bool b) {
  Value v;
  v.rep_ = knownRep(Type::boolean(), b);
  return v;
}

Value Value::list(Type element, std::vector<Value> elements) {
  return listOf(Type::list(std::move(element)), std::move(elements));
}

// The elements are not checked against listType; matching them is up to the caller.
Value Value::listOf(const Type& listType, std::vector<Value> elements) {
  auto r = knownRep(listType, std::vector<Value>());
  // Must come before the move below, which takes the elements away.
  r->whollyKnown = allKnown(elements);
  r->data = std::move(elements);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::set(Type element, std::vector<Value> elements) {
  return setOf(Type::set(std::move(element)), std::move(elements));
}

Value Value::setOf(const Type& setType, std::vector<Value> elements) {
  // std::unique drops only neighbours, so equal elements have to be brought together first: 3, 1,
  // 3 becomes 1, 3, 3 and then 1, 3.
  std::sort(elements.begin(), elements.end(), less);
  // Unknown elements are never equal to one another, so only known duplicates collapse.
  auto last = std::unique(elements.begin(), elements.end(), [](const Value& a, const Value& b) {
    // The explicit tests are needed because == treats two unknowns of one type as equal.
    return a.isWhollyKnown() && b.isWhollyKnown() && a == b;
  });
  elements.erase(last, elements.end());
  auto r = knownRep(setType, std::vector<Value>());
  r->whollyKnown = allKnown(elements);
  r->data = std::move(elements);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::map(Type element, std::map<std::string, Value> entries) {
  return mapOf(Type::map(std::move(element)), std::move(entries));
}

Value Value::mapOf(const Type& mapType, std::map<std::string, Value> entries) {
  auto r = knownRep(mapType, std::map<std::string, Value>());
  r->whollyKnown = allKnown(entries);
  r->data = std::move(entries);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::object(std::map<std::string, Value> attributes) {
  std::map<std::string, Type> types;
  // The types have to be read before the attributes are moved into the Rep.
  for (const auto& [name, a] : attributes) types.emplace(name, a.type());
  auto r = knownRep(Type::object(std::move(types)), std::map<std::string, Value>());
  r->whollyKnown = allKnown(attributes);
  r->data = std::move(attributes);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::objectOf(const Type& objectType, std::map<std::string, Value> attributes) {
  std::map<std::string, Value> entries;
  // Walks the type and not the input, so the result has exactly the declared names: type {a, b}
  // with input {a, c} gives a and a null b.
  for (const auto& [name, at] : objectType.attributes()) {
    auto it = attributes.find(name);
    entries.emplace(name, it == attributes.end() ? Value::null(at) : std::move(it->second));
  }
  auto r = knownRep(objectType, std::map<std::string, Value>());
  r->whollyKnown = allKnown(entries);
  r->data = std::move(entries);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

Value Value::tuple(std::vector<Value> elements) {
  std::vector<Type> types;
  for (const auto& e : elements) types.push_back(e.type());
  auto r = knownRep(Type::tuple(std::move(types)), std::vector<Value>());
  r->whollyKnown = allKnown(elements);
  r->data = std::move(elements);
  Value v;
  v.rep_ = std::move(r);
  return v;
}

const Type& Value::type() const { return rep_->type; }
bool Value::isNull() const { return rep_->state == State::Null; }
// A null counts as known, so code that needs content has to test isNull as well.
bool Value::isKnown() const { return rep_->state != State::Unknown; }
bool Value::isWhollyKnown() const { return rep_->whollyKnown; }

// The fallback is static so that a reference can be returned in either case. A reference to real
// content lasts only while some Value shares the Rep.
const std::string& Value::asString() const {
  static const std::string none;
  auto* p = std::get_if<std::string>(&rep_->data);
  return p ? *p : none;
}

const Number& Value::asNumber() const {
  static const Number none;
  auto* p = std::get_if<Number>(&rep_->data);
  return p ? *p : none;
}

bool Value::asBool() const {
  auto* p = std::get_if<bool>(&rep_->data);
  return p ? *p : false;
}

const std::vector<Value>& Value::elements() const {
  static const std::vector<Value> none;
  auto* p = std::get_if<std::vector<Value>>(&rep_->data);
  return p ? *p : none;
}

const std::map<std::string, Value>& Value::entries() const {
  static const std::map<std::string, Value> none;
  auto* p = std::get_if<std::map<std::string, Value>>(&rep_->data);
  return p ? *p : none;
}

// Maps give nullptr too, although they also store entries. An attribute that is present but null
// gives a pointer to a null Value, so callers have to tell the two apart.
const Value* Value::attr(std::string_view name) const {
  if (rep_->type.kind() != Type::Kind::Object) return nullptr;
  const auto& e = entries();
  auto it = e.find(std::string(name));
  return it == e.end() ? nullptr : &it->second;
}

// Null and unknown collections give 0, just like empty ones.
size_t Value::length() const {
  if (auto* p = std::get_if<std::vector<Value>>(&rep_->data)) return p->size();
  if (auto* p = std::get_if<std::map<std::string, Value>>(&rep_->data)) return p->size();
  return 0;
}

bool Value::operator==(const Value& other) const {
  if (rep_ == other.rep_) return true;
  // Comparing types here first spares compareValues from writing both out as JSON merely to find
  // that they differ.
  return rep_->type == other.rep_->type && rep_->state == other.rep_->state &&
         compareValues(*this, other) == 0;
}

bool Value::less(const Value& a, const Value& b) { return compareValues(a, b) < 0; }

Value Value::withAttr(const std::string& name, Value v) const {
  // Works on copies, so other holders of the Rep see no change. On a null or unknown object this
  // map is empty, and the result is a known object whose other attributes are null.
  auto e = entries();
  auto attrs = rep_->type.attributes();
  // A declared attribute keeps its declared (possibly dynamic) type.
  if (!attrs.contains(name)) attrs.emplace(name, v.type());
  e.insert_or_assign(name, std::move(v));
  return objectOf(Type::object(std::move(attrs)), std::move(e));
}

namespace {

// Recurses into one output string, giving text such as {a = 1, b = [true, null]}. It is not meant
// for parsing: strings are not escaped, and lists, sets and tuples look alike.
void appendDebug(std::string& out, const Value& v) {
  if (v.isNull()) {
    out += "null";
    return;
  }
  if (!v.isKnown()) {
    out += "(unknown)";
    return;
  }
  switch (v.type().kind()) {
    case Type::Kind::String:
      out += '"';
      out += v.asString();
      out += '"';
      return;
    case Type::Kind::Number:
      out += v.asNumber().text();
      return;
    case Type::Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple: {
      out += '[';
      bool first = true;
      for (const auto& e : v.elements()) {
        if (!first) out += ", ";
        first = false;
        appendDebug(out, e);
      }
      out += ']';
      return;
    }
    case Type::Kind::Map:
    case Type::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.entries()) {
        if (!first) out += ", ";
        first = false;
        out += k;
        out += " = ";
        appendDebug(out, e);
      }
      out += '}';
      return;
    }
    case Type::Kind::Dynamic:
      out += "(dynamic)";
      return;
  }
}

}  // namespace

std::string Value::debugString() const {
  std::string out;
  appendDebug(out, *this);
  return out;
}

std::optional<Value> convertPrimitive(const Value& v, const Type& to) {
  const auto from = v.type().kind();
  // Comes before the null and unknown test, so such values pass through when the type already
  // matches.
  if (v.type() == to) return v;
  if (!to.isPrimitive() || !v.type().isPrimitive() || v.isNull() || !v.isKnown()) return std::nullopt;
  switch (to.kind()) {
    case Type::Kind::String:
      // The equal-type return above has ruled out a string source, so what is not a number is
      // treated as a bool.
      return Value::string(from == Type::Kind::Number ? v.asNumber().text()
                                                      : (v.asBool() ? "true" : "false"));
    case Type::Kind::Number: {
      if (from != Type::Kind::String) return std::nullopt;
      auto n = Number::fromText(v.asString());
      if (!n) return std::nullopt;
      return Value::number(*n);
    }
    case Type::Kind::Bool:
      // Only these exact lower-case spellings convert; "True", "1" and the number 1 give nothing.
      if (from == Type::Kind::String && (v.asString() == "true" || v.asString() == "false")) {
        return Value::boolean(v.asString() == "true");
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace tf
