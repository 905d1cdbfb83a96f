/*
 * Works out how long each operation may run and records the result. The resource's declared
 * time-outs decide which keys exist in the configuration block and in the private bytes, while
 * configured values override the declared ones.
 */
#include "tf/timeouts.h"

#include <nlohmann/json.hpp>

namespace tf {
namespace {

// The key under which the Go SDK keeps time-outs in the private bytes.
constexpr const char* kPrivateTimeoutsKey = "e2bfb730-ecaa-11e6-8f88-34363bc7c4c0";

// Returns a reference into t, so t must outlive it. A name other than the first four, "default"
// included, gives the default time-out.
const std::optional<std::chrono::nanoseconds>& declaredFor(const ResourceTimeouts& t, std::string_view op) {
  if (op == "create") return t.create;
  if (op == "read") return t.read;
  if (op == "update") return t.update;
  if (op == "delete") return t.remove;
  return t.defaultTimeout;
}

constexpr const char* kOperations[] = {"create", "read", "update", "delete", "default"};

}  // namespace

std::vector<std::string> declaredTimeoutKeys(const ResourceTimeouts& t) {
  std::vector<std::string> keys;
  for (const char* op : kOperations)
    if (declaredFor(t, op)) keys.emplace_back(op);
  return keys;
}

WireNestedBlock timeoutsBlock(const std::vector<std::string>& keys) {
  WireNestedBlock nb;
  nb.typeName = "timeouts";
  nb.nesting = WireNestedBlock::Nesting::Single;
  for (const auto& k : keys) {
    WireAttribute a;
    a.name = k;
    a.type = Type::string();
    a.optional = true;
    nb.block.attributes.push_back(std::move(a));
  }
  return nb;
}

// The declared value for the operation beats a configured "default". With read declared as 10
// minutes and "default" configured as 5, read gets 10, while an undeclared create gets 5.
std::chrono::nanoseconds operationTimeout(const ResourceTimeouts& declared, const TimeoutMap& configured,
                                          std::string_view operation) {
  std::string op(operation);
  if (auto it = configured.find(op); it != configured.end()) return it->second;
  if (const auto& d = declaredFor(declared, op)) return *d;
  if (auto it = configured.find("default"); it != configured.end()) return it->second;
  if (declared.defaultTimeout) return *declared.defaultTimeout;
  return kDefaultOperationTimeout;
}

std::string encodePrivate(const ResourceTimeouts& declared, const TimeoutMap& configured,
                          int64_t schemaVersion, bool importBeforeRead) {
  nlohmann::json j = nlohmann::json::object();
  auto keys = declaredTimeoutKeys(declared);
  if (!keys.empty()) {
    nlohmann::json t = nlohmann::json::object();
    for (const auto& k : keys) {
      auto it = configured.find(k);
      // The dereference holds because keys lists only operations with a declared value. Counts are
      // in nanoseconds: 10 minutes is stored as 600000000000.
      t[k] = (it != configured.end() ? it->second : *declaredFor(declared, k)).count();
    }
    j[kPrivateTimeoutsKey] = std::move(t);
  }
  if (importBeforeRead) j[".import_before_read"] = true;
  // Written as text, not as a number, to match the expected layout.
  j["schema_version"] = std::to_string(schemaVersion);
  return j.dump();
}

}  // namespace tf
