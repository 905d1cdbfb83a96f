/*
 * Gives provider code a view of one object, read and written by dotted keys such as "rule.0.port".
 * A read splits the key, walks value and schema in step to a target and fills nulls with zero
 * values. A write walks the same way but rebuilds each level on the way back, then replaces the
 * current value as a whole. Undeclared keys met by reads are recorded in the shared state, and
 * unknownKeyDiagnostics turns them into errors once the provider's function has run.
 */
#include "tf/resource_data.h"

#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "common/absl_view.h"
#include "tf/resource_data_impl.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// Describes the elements of a collection that declares no element schema. It is static because
// targets keep a pointer to it.
const Attribute& stringElement() {
  static const Attribute a;
  return a;
}

// Never empty: an empty key is one empty part, which no schema declares.
std::vector<std::string> splitKey(std::string_view key) { return absl::StrSplit(kx::toAbslView(key), '.'); }

// Puts a key's tail back together: parts "tags", "a", "b" from index 1 give "a.b".
std::string joinFrom(const std::vector<std::string>& parts, size_t i) {
  return fmt::format("{}", fmt::join(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end(), "."));
}

// The whole text must be a number: "", "-1", "1x" and a value too large for size_t all give
// nullopt.
std::optional<size_t> parseIndex(const std::string& s) {
  size_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}

bool usable(const Value& v) { return !v.isNull() && v.isKnown(); }

// What a key designates: a value with the attribute (or nested object schema) it follows.
struct Target {
  Value value;
  // A resolved target has exactly one of attr, object and count set, and zeroFilledTarget depends
  // on that. The pointers lead into the schema, which must outlive the target.
  const Attribute* attr = nullptr;
  const SchemaMap* object = nullptr;
  bool count = false;  // "name.#" or "name.%"
};

[[nodiscard]] kx::Result<Target> resolveIn(const Value& obj, const SchemaMap& schema,
                                           const std::vector<std::string>& parts, size_t i);

[[nodiscard]] kx::Result<Target> resolveElement(const Value& coll, const Attribute& a,
                                                const std::vector<std::string>& parts, size_t i) {
  Target t;
  // Either sign works on any collection; a null or unknown one counts 0.
  if (parts[i] == "#" || parts[i] == "%") {
    t.count = true;
    t.value = Value::number(static_cast<int64_t>(usable(coll) ? coll.length() : 0));
    return t;
  }
  const Attribute& elemAttr = a.elem ? *a.elem : stringElement();
  if (a.type == ValueType::Map) {
    // Map keys may contain dots, so all remaining parts form one key: "tags.a.b" looks up "a.b". A
    // missing entry is a typed null, not an error.
    std::string key = joinFrom(parts, i);
    t.attr = &elemAttr;
    t.value = Value::null(shape::attributeType(elemAttr));
    if (usable(coll))
      if (auto it = coll.entries().find(key); it != coll.entries().end()) t.value = it->second;
    return t;
  }
  auto idx = parseIndex(parts[i]);
  if (!idx) return kx::fail(fmt::format("invalid index \"{}\"", parts[i]));
  // An index past the end is no error either: "rule.5.port" on a list of two resolves to a null
  // port, which getters then fill with its zero value.
  Value elem = Value::null(shape::attributeType(a).element());
  if (usable(coll) && *idx < coll.length()) elem = coll.elements()[*idx];
  if (a.elemResource) {
    // The key ends at the element itself, so the target carries the nested schema that
    // zero-filling needs.
    if (i + 1 == parts.size()) {
      t.value = elem;
      t.object = &a.elemResource->schema;
      return t;
    }
    return resolveIn(elem, a.elemResource->schema, parts, i + 1);
  }
  if (i + 1 != parts.size()) return kx::fail("key goes below a primitive element");
  t.value = elem;
  t.attr = &elemAttr;
  return t;
}

// The schema alone decides whether a key is valid; the value only supplies content, so a null or
// unknown object still resolves to typed nulls. For "rule.0.port" this handles part 0,
// resolveElement part 1, and this again part 2.
[[nodiscard]] kx::Result<Target> resolveIn(const Value& obj, const SchemaMap& schema,
                                           const std::vector<std::string>& parts, size_t i) {
  auto it = schema.find(parts[i]);
  if (it == schema.end()) return kx::fail(fmt::format("unknown attribute \"{}\"", parts[i]));
  const Attribute& a = it->second;
  Value v = Value::null(shape::attributeType(a));
  if (usable(obj))
    if (const Value* inner = obj.attr(parts[i])) v = *inner;
  if (i + 1 == parts.size()) return Target{v, &a, nullptr, false};
  if (a.type != ValueType::List && a.type != ValueType::Set && a.type != ValueType::Map)
    return kx::fail(fmt::format("\"{}\" has no elements", parts[i]));
  return resolveElement(v, a, parts, i + 1);
}

Value zeroFilledTarget(const Target& t) {
  if (t.count) return t.value;
  if (t.object) return shape::zeroFilledObject(t.value, *t.object);
  return shape::zeroFilled(t.value, *t.attr);
}

[[nodiscard]] kx::Result<Value> setIn(const Value& obj, const Type& objType, const SchemaMap& schema,
                                      const std::vector<std::string>& parts, size_t i, const Value& nv);

[[nodiscard]] kx::Result<Value> setInCollection(const Value& coll, const Attribute& a,
                                                const std::vector<std::string>& parts, size_t i,
                                                const Value& nv) {
  Type t = shape::attributeType(a);
  if (a.type == ValueType::Map) {
    auto conv = shape::convertTo(nv, t.element());
    if (!conv) return std::unexpected(conv.error());
    // Starts from the entries already there, so writing one key keeps the others; a null or
    // unknown map starts empty.
    std::map<std::string, Value> entries;
    if (usable(coll)) entries = coll.entries();
    entries[joinFrom(parts, i)] = *conv;
    return Value::map(t.element(), std::move(entries));
  }
  auto idx = parseIndex(parts[i]);
  if (!idx) return kx::fail(fmt::format("invalid index \"{}\"", parts[i]));
  std::vector<Value> elems;
  if (usable(coll)) elems = coll.elements();
  // A write may append but leave no gap: with two elements, index 2 adds one and index 3 fails.
  if (*idx > elems.size()) return kx::fail(fmt::format("index {} out of range", *idx));
  if (*idx == elems.size()) elems.push_back(Value::null(t.element()));
  // Taken after the append, since push_back may move the elements.
  Value& slot = elems[*idx];
  if (i + 1 == parts.size()) {
    auto conv = shape::convertTo(nv, t.element());
    if (!conv) return std::unexpected(conv.error());
    slot = *conv;
  } else {
    if (!a.elemResource) return kx::fail("key goes below a primitive element");
    // All changes go to the local copy, so a failure further down leaves the caller's value as it
    // was.
    auto inner = setIn(slot, t.element(), a.elemResource->schema, parts, i + 1, nv);
    if (!inner) return std::unexpected(inner.error());
    slot = *inner;
  }
  return a.type == ValueType::List ? Value::list(t.element(), std::move(elems))
                                   : Value::set(t.element(), std::move(elems));
}

[[nodiscard]] kx::Result<Value> setIn(const Value& obj, const Type& objType, const SchemaMap& schema,
                                      const std::vector<std::string>& parts, size_t i, const Value& nv) {
  auto it = schema.find(parts[i]);
  if (it == schema.end()) return kx::fail(fmt::format("unknown attribute \"{}\"", parts[i]));
  const Attribute& a = it->second;
  // A null or unknown object becomes an empty one of its type, so a nested write can create its
  // parents.
  Value base = usable(obj) ? obj : Value::objectOf(objType, {});
  Value next;
  if (i + 1 == parts.size()) {
    auto conv = shape::convertTo(nv, shape::attributeType(a));
    if (!conv) return std::unexpected(conv.error());
    next = *conv;
  } else {
    if (a.type != ValueType::List && a.type != ValueType::Set && a.type != ValueType::Map)
      return kx::fail(fmt::format("\"{}\" has no elements", parts[i]));
    const Value* cur = base.attr(parts[i]);
    auto inner = setInCollection(cur ? *cur : Value(), a, parts, i + 1, nv);
    if (!inner) return std::unexpected(inner.error());
    next = *inner;
  }
  return base.withAttr(parts[i], std::move(next));
}

// Atomic, since it may be swapped while other threads report keys.
std::atomic<UnknownKeyHandler> unknownKeyHandler{nullptr};

void reportUnknownKey(ResourceData::Impl& impl, std::string_view key, const kx::Error& why) {
  // Recorded before the handler is asked, so the diagnostics name the key whether or not one is
  // installed.
  impl.unknownKeys.emplace(std::string(key), why.message());
  // A handler takes the place of the message and abort below. With neither, in builds that define
  // NDEBUG, the getter carries on with an empty result.
  if (UnknownKeyHandler h = unknownKeyHandler.load()) return h(key, why);
#ifndef NDEBUG
  // A string_view need not end in a null character, so the length is passed along.
  std::fprintf(stderr, "unknown attribute key \"%.*s\": %s\n", static_cast<int>(key.size()), key.data(),
               why.message().c_str());
  std::abort();
#endif
}

// Resolves a key the provider reads (split into `parts`); an unknown one is reported.
[[nodiscard]] kx::Result<Target> resolveKnown(ResourceData::Impl& impl, const Value& obj,
                                              std::string_view key, const std::vector<std::string>& parts) {
  auto t = resolveIn(obj, *impl.schema, parts, 0);
  if (!t) reportUnknownKey(impl, key, t.error());
  return t;
}

// What getters read: the configured text of a state-function attribute, else the current value.
[[nodiscard]] kx::Result<Target> resolveForRead(ResourceData::Impl& impl, std::string_view key) {
  auto parts = splitKey(key);
  auto t = resolveKnown(impl, impl.current, key, parts);
  // Only a key naming a whole top-level attribute can get the configured value. Just the value is
  // swapped; the attribute found stays for zero-filling.
  if (t && parts.size() == 1)
    if (auto it = impl.configured.find(parts[0]); it != impl.configured.end()) t->value = it->second;
  return t;
}

}  // namespace

// Returns the previous handler so the caller can put it back; nullptr brings back the default
// behaviour.
UnknownKeyHandler setUnknownKeyHandler(UnknownKeyHandler handler) {
  return unknownKeyHandler.exchange(handler);
}

// The recorded keys are not cleared, so a second call on the same data reports them again.
Diagnostics unknownKeyDiagnostics(const ResourceData& d) {
  Diagnostics diags;
  for (const auto& [key, why] : d.impl().unknownKeys)
    diags.addError(fmt::format("Provider read an undeclared attribute \"{}\"", key),
                   fmt::format("{}. This is a bug in the provider; please report it.", why));
  return diags;
}

// Schema and timeouts are kept as pointers and must outlive the result and its copies of the
// shared state. Timeouts may be null, in which case timeout() gives the framework's default.
ResourceData makeResourceData(const SchemaMap& schema, const Type& type, const ResourceTimeouts* timeouts,
                              Value prior, Value current, bool isNew) {
  auto impl = std::make_shared<ResourceData::Impl>();
  impl->schema = &schema;
  impl->timeouts = timeouts;
  impl->type = type;
  impl->prior = prior.isNull() ? Value::null(type) : std::move(prior);
  // Later code looks up and replaces attributes on this value, so a null or unknown one becomes an
  // empty object here.
  impl->current = current.isNull() || !current.isKnown() ? Value::objectOf(type, {}) : std::move(current);
  impl->isNew = isNew;
  return ResourceData(std::move(impl));
}

void exposeConfigured(ResourceData& d, const Value& config) {
  if (config.isNull() || !config.isKnown()) return;
  for (const auto& [name, a] : *d.impl().schema) {
    // A state function on a single value makes the planned text differ from the configured one.
    // Collections are left out, as their functions work on each element.
    const bool digested =
        a.stateFunc && a.type != ValueType::List && a.type != ValueType::Set && a.type != ValueType::Map;
    if (!digested && !a.writeOnly) continue;
    const Value* c = config.attr(name);
    // A null or unknown configured value is not exposed; reads then fall back to the current
    // value.
    if (c && !c->isNull() && c->isKnown()) d.impl().configured[name] = *c;
  }
}

// A missing, null, unknown or non-string id reads as "", so an id still to be computed looks like
// none.
std::string ResourceData::id() const {
  const Value* v = impl_->current.attr(shape::kIdKey);
  if (!v || !usable(*v) || v->type().kind() != Type::Kind::String) return "";
  return v->asString();
}

// An empty id is stored as null, which id() gives back as "". The attribute is marked as written
// in both cases.
void ResourceData::setId(std::string id) {
  impl_->written.insert(shape::kIdKey);
  impl_->current = impl_->current.withAttr(
      shape::kIdKey, id.empty() ? Value::null(Type::string()) : Value::string(std::move(id)));
}

Value ResourceData::get(std::string_view key) const {
  auto t = resolveForRead(*impl_, key);
  if (!t) return Value();
  return zeroFilledTarget(*t);
}

std::string ResourceData::getString(std::string_view key) const { return shape::primitiveText(get(key)); }

int64_t ResourceData::getInt(std::string_view key) const {
  Value v = get(key);
  if (!usable(v) || v.type().kind() != Type::Kind::Number) return 0;
  // A number with no int64 form goes through double, and the cast drops the fraction: 2.5 gives 2.
  if (auto i = v.asNumber().toInt64()) return *i;
  return static_cast<int64_t>(v.asNumber().toDouble());
}

double ResourceData::getFloat(std::string_view key) const {
  Value v = get(key);
  if (!usable(v) || v.type().kind() != Type::Kind::Number) return 0;
  return v.asNumber().toDouble();
}

bool ResourceData::getBool(std::string_view key) const {
  Value v = get(key);
  return usable(v) && v.type().kind() == Type::Kind::Bool && v.asBool();
}

std::vector<std::string> ResourceData::getStringList(std::string_view key) const {
  Value v = get(key);
  std::vector<std::string> out;
  // An undeclared key, a null or unknown value, or another kind of value gives an empty list.
  if (!usable(v) || (v.type().kind() != Type::Kind::List && v.type().kind() != Type::Kind::Set)) return out;
  for (const auto& e : v.elements()) out.push_back(shape::primitiveText(e));
  return out;
}

std::map<std::string, std::string> ResourceData::getStringMap(std::string_view key) const {
  Value v = get(key);
  std::map<std::string, std::string> out;
  if (!usable(v) || v.type().kind() != Type::Kind::Map) return out;
  for (const auto& [k, e] : v.entries()) out.emplace(k, shape::primitiveText(e));
  return out;
}

std::pair<Value, bool> ResourceData::getOk(std::string_view key) const {
  auto t = resolveForRead(*impl_, key);
  if (!t) return {Value(), false};
  Value filled = zeroFilledTarget(*t);
  // The flag is taken from the value before zero-filling and means "not zero", not "configured":
  // an explicit 0 or false gives false as well.
  return {filled, !shape::isZero(t->value)};
}

std::pair<Value, Value> ResourceData::getChange(std::string_view key) const {
  const auto parts = splitKey(key);
  // Whether a key resolves depends on the schema and not on the values, so the second lookup fails
  // only where this one did, and an undeclared key is reported once. Both sides are in state form;
  // the configured text of a state-function attribute is not used.
  auto oldT = resolveKnown(*impl_, impl_->prior, key, parts);
  if (!oldT) return {Value(), Value()};
  auto newT = resolveIn(impl_->current, *impl_->schema, parts, 0);
  if (!newT) return {Value(), Value()};
  return {zeroFilledTarget(*oldT), zeroFilledTarget(*newT)};
}

// Both sides come zero-filled, so a null turning into the zero value is no change.
bool ResourceData::hasChange(std::string_view key) const {
  auto [o, n] = getChange(key);
  return o != n;
}

// Stops at the first changed key; the keys after it are not looked up, so an undeclared one among
// them is not recorded.
bool ResourceData::hasChanges(std::initializer_list<std::string_view> keys) const {
  for (auto k : keys)
    if (hasChange(k)) return true;
  return false;
}

// An undeclared key comes back as an error with the key in front and is not recorded as reads do.
// On failure nothing is modified.
kx::Status ResourceData::set(std::string_view key, const Value& value) {
  auto parts = splitKey(key);
  auto next = setIn(impl_->current, impl_->type, *impl_->schema, parts, 0, value);
  if (!next) return kx::fail(kx::Error::wrap(fmt::format("{}", key), next.error()));
  impl_->current = std::move(*next);
  // Without this, get would go on returning the configured text in place of the value just
  // written.
  impl_->configured.erase(parts[0]);
  // Writes are tracked by top-level name: "rule.0.port" marks "rule".
  impl_->written.insert(parts[0]);
  return {};
}

kx::Status ResourceData::set(std::string_view key, const std::string& value) {
  return set(key, Value::string(value));
}
kx::Status ResourceData::set(std::string_view key, int64_t value) { return set(key, Value::number(value)); }
kx::Status ResourceData::set(std::string_view key, double value) {
  return set(key, Value::number(Number::fromDouble(value)));
}
kx::Status ResourceData::set(std::string_view key, bool value) { return set(key, Value::boolean(value)); }

// Builds a list even when the attribute is a set; the conversion inside the general set turns it
// into the declared type.
kx::Status ResourceData::set(std::string_view key, const std::vector<std::string>& value) {
  std::vector<Value> elems;
  for (const auto& s : value) elems.push_back(Value::string(s));
  return set(key, Value::list(Type::string(), std::move(elems)));
}

kx::Status ResourceData::set(std::string_view key, const std::map<std::string, std::string>& value) {
  std::map<std::string, Value> entries;
  for (const auto& [k, s] : value) entries.emplace(k, Value::string(s));
  return set(key, Value::map(Type::string(), std::move(entries)));
}

bool ResourceData::isNewResource() const { return impl_->isNew; }
const std::string& ResourceData::terraformVersion() const { return impl_->terraformVersion; }

// Timeouts from the current value are combined with the resource's own. If they do not parse, the
// map stays empty and only the resource's own count.
std::chrono::nanoseconds ResourceData::timeout(std::string_view operation) const {
  if (!impl_->timeouts) return kDefaultOperationTimeout;
  TimeoutMap configured;
  if (const Value* t = impl_->current.attr(shape::kTimeoutsKey))
    if (auto parsed = configuredTimeouts(*t)) configured = std::move(*parsed);
  return operationTimeout(*impl_->timeouts, configured, operation);
}

// Replaces the whole map; earlier entries are not merged in.
void ResourceData::setConnInfo(std::map<std::string, std::string> info) { impl_->connInfo = std::move(info); }
const std::map<std::string, std::string>& ResourceData::connInfo() const { return impl_->connInfo; }

}  // namespace tf
