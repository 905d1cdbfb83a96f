// The per-instance view of a resource's attributes during one operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "tf/value.h"

namespace tf {

// A read of a key the schema does not declare is the provider's bug, never a user's: it
// reads as the zero value, the handler is told (tests install one that fails the test),
// and the operation ends with an error diagnostic naming the key. With no handler, a
// debug build aborts; the shipped plug-in never does.
using UnknownKeyHandler = void (*)(std::string_view key, const kx::Error& why);
// Returns the handler it replaces.
UnknownKeyHandler setUnknownKeyHandler(UnknownKeyHandler handler);

// Keys are attribute names, or dotted paths into nested values: "listener.0.port",
// "data.mykey". Getters return the zero value of the attribute's type when it is unset
// (empty text, 0, false, empty collection).
class ResourceData {
 public:
  struct Impl;
  explicit ResourceData(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  std::string id() const;
  // The empty text removes the resource from the state.
  void setId(std::string id);

  Value get(std::string_view key) const;
  std::string getString(std::string_view key) const;
  int64_t getInt(std::string_view key) const;
  double getFloat(std::string_view key) const;
  bool getBool(std::string_view key) const;
  std::vector<std::string> getStringList(std::string_view key) const;  // list or set of strings
  std::map<std::string, std::string> getStringMap(std::string_view key) const;

  // The value, and whether it is set to a non-zero value.
  std::pair<Value, bool> getOk(std::string_view key) const;

  bool hasChange(std::string_view key) const;
  bool hasChanges(std::initializer_list<std::string_view> keys) const;
  // Old (prior state) and new (planned or written) values.
  std::pair<Value, Value> getChange(std::string_view key) const;

  // Writes an attribute; the value is converted to the schema's type. Fails on an
  // unknown key or a value that does not fit.
  [[nodiscard]] kx::Status set(std::string_view key, const Value& value);
  [[nodiscard]] kx::Status set(std::string_view key, const std::string& value);
  [[nodiscard]] kx::Status set(std::string_view key, const char* value) {
    return set(key, std::string(value));
  }
  [[nodiscard]] kx::Status set(std::string_view key, int64_t value);
  [[nodiscard]] kx::Status set(std::string_view key, int value) {
    return set(key, static_cast<int64_t>(value));
  }
  [[nodiscard]] kx::Status set(std::string_view key, double value);
  [[nodiscard]] kx::Status set(std::string_view key, bool value);
  [[nodiscard]] kx::Status set(std::string_view key, const std::vector<std::string>& value);
  [[nodiscard]] kx::Status set(std::string_view key, const std::map<std::string, std::string>& value);

  // The CLI's version, in the provider's configure call only (empty elsewhere, and when the
  // CLI did not say).
  const std::string& terraformVersion() const;

  // True while the resource is being created in the current operation.
  bool isNewResource() const;

  // "create", "read", "update", "delete": the declared time-out, else 20 minutes.
  std::chrono::nanoseconds timeout(std::string_view operation) const;

  // Connection information for provisioners (kept by the framework, not sent on the wire).
  void setConnInfo(std::map<std::string, std::string> info);
  const std::map<std::string, std::string>& connInfo() const;

  Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tf
