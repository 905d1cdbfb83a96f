// A small fake resource exercising every schema facility, with helpers to build its values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tf/codec.h"
#include "tf/resource_data.h"
#include "tf/schema.h"
#include "tf/timeouts.h"
#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf::testing {

// Returns a new attribute with just its type set. It is still mutable, so a caller can add a
// validator or a diff suppression before using it as the element of a collection.
inline std::shared_ptr<Attribute> primitive(ValueType t) {
  auto a = std::make_shared<Attribute>();
  a->type = t;
  return a;
}

// The default of `timeout` matters to the plan tests: an element configured without it has to
// match a prior element that holds 50000.
inline Resource listenerBlock() {
  Resource r;
  r.schema["in"] = {.type = ValueType::Int, .required = true};
  r.schema["out"] = {.type = ValueType::Int, .required = true};
  r.schema["timeout"] = {.type = ValueType::Int, .optional = true, .defaultValue = Value::number(50000)};
  return r;
}

// `interval` may be set or left to the provider, so a plan has to show it as unknown in a new
// element and carry it over in an existing one.
inline Resource healthcheckBlock() {
  Resource r;
  r.schema["port"] = {.type = ValueType::Int, .required = true};
  r.schema["interval"] = {.type = ValueType::Int, .optional = true, .computed = true};
  return r;
}

// "widget": the attribute kinds the provider's resources use.
inline Resource widgetResource() {
  Resource r;
  auto& s = r.schema;
  s["name"] = {.type = ValueType::String, .optional = true};
  s["status"] = {.type = ValueType::String, .computed = true};
  s["zone"] = {.type = ValueType::String, .optional = true, .computed = true, .forceNew = true};
  s["locked"] = {.type = ValueType::Bool, .optional = true, .defaultValue = Value::boolean(false)};
  // The state holds the function's result, not the configured text: "hello" is stored as
  // "digest:hello". A plan therefore has to compare the two in the stored form.
  s["user_data"] = {.type = ValueType::String,
                    .optional = true,
                    .stateFunc = [](const Value& v) { return "digest:" + v.asString(); },
                    .conflictsWith = {"user_data_base64"}};
  s["user_data_base64"] = {.type = ValueType::String, .optional = true, .conflictsWith = {"user_data"}};
  // Exactly one of `image` and `volume` may be configured. Both are also computed, so the one left
  // out can still get a value from the provider.
  s["image"] = {.type = ValueType::String,
                .optional = true,
                .computed = true,
                .forceNew = true,
                .exactlyOneOf = {"image", "volume"}};
  s["volume"] = {
      .type = ValueType::String, .optional = true, .computed = true, .exactlyOneOf = {"image", "volume"}};
  // A size of -1 is refused with "expected disk_size to be at least (0)". The attribute may be
  // configured only together with `image`.
  s["disk_size"] = {.type = ValueType::Int,
                    .optional = true,
                    .computed = true,
                    .validate =
                        [](const Value& v, const std::string& key) {
                          ValidationResult r;
                          if (v.asNumber().toDouble() < 0)
                            r.errors.push_back("expected " + key + " to be at least (0)");
                          return r;
                        },
                    .requiredWith = {"image"}};
  auto tag = primitive(ValueType::String);
  // Runs on one element of the set, not on the set: "tag-a" passes, "a" does not. Searching
  // backwards from position 0 can match only at the start, which makes this a prefix test.
  tag->validate = [](const Value& v, const std::string& key) {
    ValidationResult r;
    if (v.asString().rfind("tag-", 0) != 0)
      r.errors.push_back("invalid value for " + key + " (must be a tag)");
    return r;
  };
  s["tags"] = {.type = ValueType::Set, .optional = true, .elem = tag};
  auto json = primitive(ValueType::String);
  // Texts equal but for white space are the same value.
  json->diffSuppress = [](const std::string&, const std::string& o, const std::string& n,
                          const ResourceData&) {
    // Both sides lose their spaces before the comparison, so `{ "a": 1 }` and `{"a":1}` both
    // become `{"a":1}` and count as equal.
    auto strip = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    return strip(o) == strip(n);
  };
  // The suppression sits on the element, so it is applied to the value under a key and not to the
  // map as a whole.
  s["data"] = {.type = ValueType::Map, .optional = true, .elem = json};
  s["listener"] = {
      .type = ValueType::Set, .optional = true, .elemResource = std::make_shared<Resource>(listenerBlock())};
  s["healthcheck"] = {.type = ValueType::List,
                      .optional = true,
                      .elemResource = std::make_shared<Resource>(healthcheckBlock()),
                      .maxItems = 1};
  // Used when a configuration names no timeout of its own. `remove` appears as `delete` in the
  // documentation and in the planned private data.
  r.timeouts.create = std::chrono::minutes(5);
  r.timeouts.remove = std::chrono::minutes(5);
  r.importPassthrough = true;
  r.description = "A widget";
  return r;
}

// Provider data of the test providers: one value of type T.
template <class T>
struct TestProviderData final : ProviderData {
  explicit TestProviderData(T v) : value(std::move(v)) {}
  T value;
};

// The stored type is the one deduced from the argument, and the reader has to ask for exactly that
// type. A string literal is stored as `const char*`, so asking for `std::string` would find
// nothing.
template <class T>
Meta testMeta(T value) {
  return std::make_shared<const TestProviderData<T>>(std::move(value));
}

// The value testMeta was given, or nothing for other data and for none.
template <class T>
const T* testMetaValue(const Meta& meta) {
  // A dynamic cast of a null pointer gives null, so an unconfigured provider and data of another
  // type end the same way. The pointer returned is valid only while the provider data lives.
  const auto* data = dynamic_cast<const TestProviderData<T>*>(meta.get());
  return data ? &data->value : nullptr;
}

// Goes through the wire schema so that the type also has `id` and `timeouts`, which widgetResource
// does not declare as attributes.
inline Type widgetType() { return impliedType(wireSchema(widgetResource(), false).block); }
inline Type attrType(const std::string& name) { return widgetType().attributes().at(name); }

inline Value str(std::string s) { return Value::string(std::move(s)); }
inline Value num(int64_t n) { return Value::number(n); }

// Leaving `timeout` out gives the element as a user would configure it, with a null there; passing
// 50000 gives it as a state holds it.
inline Value listener(int64_t in, int64_t out, std::optional<int64_t> timeout = std::nullopt) {
  std::map<std::string, Value> m{{"in", num(in)}, {"out", num(out)}};
  if (timeout) m["timeout"] = num(*timeout);
  return Value::objectOf(attrType("listener").element(), m);
}

inline Value listeners(std::vector<Value> elems) {
  return Value::set(attrType("listener").element(), std::move(elems));
}

// Returns the whole block list with its one element, not the element. Without `interval` it has
// the form of a configuration, with it that of a state.
inline Value healthcheck(int64_t port, std::optional<int64_t> interval = std::nullopt) {
  std::map<std::string, Value> m{{"port", num(port)}};
  if (interval) m["interval"] = num(*interval);
  return Value::list(attrType("healthcheck").element(),
                     {Value::objectOf(attrType("healthcheck").element(), m)});
}

// An empty vector gives an empty set, which is not the same value as a null one; the plan tests
// rely on the difference.
inline Value tags(std::vector<std::string> ts) {
  std::vector<Value> elems;
  for (auto& t : ts) elems.push_back(str(t));
  return Value::set(Type::string(), std::move(elems));
}

// Values are duration texts such as "10m"; names that are not given stay null.
inline Value timeouts(std::map<std::string, Value> m) {
  return Value::objectOf(attrType("timeouts"), std::move(m));
}

// A widget object: unnamed attributes null, blocks empty as Terraform sends them.
inline Value widget(std::map<std::string, Value> attrs) {
  Type t = widgetType();
  // Filled in only when absent, so a caller can still pass a block of its own. Collections that
  // are not blocks, such as `tags`, stay null when unnamed.
  if (!attrs.contains("listener")) attrs["listener"] = listeners({});
  if (!attrs.contains("healthcheck"))
    attrs["healthcheck"] = Value::list(attrType("healthcheck").element(), {});
  return Value::objectOf(t, std::move(attrs));
}

// A missing attribute fails the test but still yields a reference, to a static empty value, so the
// checks that follow can run. Otherwise the reference points into `obj`, which has to outlive it.
inline const Value& at(const Value& obj, const std::string& name) {
  const Value* v = obj.attr(name);
  EXPECT_NE(v, nullptr) << name;
  static const Value none;
  return v ? *v : none;
}

// The unknown keys read while a RecordingUnknownKeys lives.
inline std::vector<std::string>& reported() {
  // One list for the whole executable: the recording handler captures nothing and needs a place
  // that outlives any single recorder.
  static std::vector<std::string> keys;
  return keys;
}

// Records unknown keys in place of the handler that fails the test, for tests that read
// one on purpose.
class RecordingUnknownKeys {
 public:
  // Installing the handler returns the one it replaces, which is kept for the destructor. The list
  // is then emptied, so keys recorded by an earlier test do not show up in this one.
  RecordingUnknownKeys()
      : previous_(setUnknownKeyHandler(
            [](std::string_view key, const kx::Error&) { reported().emplace_back(key); })) {
    reported().clear();
  }
  // Puts back whatever handler was there before, so recorders that overlap have to end in reverse
  // order, as nested scopes do.
  ~RecordingUnknownKeys() { setUnknownKeyHandler(previous_); }
  // A copy would restore the handler a second time, at a moment when another one may be installed.
  RecordingUnknownKeys(const RecordingUnknownKeys&) = delete;
  RecordingUnknownKeys& operator=(const RecordingUnknownKeys&) = delete;

 private:
  UnknownKeyHandler previous_;
};

}  // namespace tf::testing
