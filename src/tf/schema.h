// The declarative schema that resources, data sources and the provider are written
// against. One declaration drives validation, planning, the wire schema and the docs.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "tf/diagnostics.h"
#include "tf/provider_server.h"
#include "tf/value.h"

namespace tf {

class ResourceData;
struct Resource;

// The provider's per-instance value made by configure and handed to every operation. A
// provider derives its own type from ProviderData and reads it back through its own
// accessor; the framework only keeps it.
class ProviderData {
 public:
  ProviderData() = default;
  ProviderData(const ProviderData&) = default;
  ProviderData& operator=(const ProviderData&) = default;
  virtual ~ProviderData() = default;
};
using Meta = std::shared_ptr<const ProviderData>;

enum class ValueType { String, Int, Float, Bool, List, Set, Map };

struct ValidationResult {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  bool ok() const { return warnings.empty() && errors.empty(); }
};

// Validates one configured (known, non-null) value; `key` is the attribute's key for messages.
using ValidateFunc = std::function<ValidationResult(const Value& value, const std::string& key)>;
// Maps a configured primitive value to the text kept in state (e.g. a digest).
using StateFunc = std::function<std::string(const Value& value)>;
// True when the change from oldValue to newValue (texts, as in state) is to be ignored.
using DiffSuppressFunc = std::function<bool(const std::string& key, const std::string& oldValue,
                                            const std::string& newValue, const ResourceData& d)>;
// A DiffSuppressFunc for differences only the provider's configured value can judge (e.g.
// whether two texts name the same cloud object); called at plan time only when the texts
// differ. An error fails the plan.
using MetaDiffSuppressFunc = std::function<kx::Result<bool>(const kx::Context& ctx, const std::string& key,
                                                            const std::string& oldValue,
                                                            const std::string& newValue, const Meta& meta)>;
// Hash of a set element; elements with equal hashes are the same element.
using SetHashFunc = std::function<int(const Value& element)>;
// A default computed when the attribute is not configured (e.g. from the environment).
using DefaultFunc = std::function<std::optional<Value>()>;

struct Attribute {
  ValueType type = ValueType::String;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool forceNew = false;
  bool sensitive = false;
  // Taken from the configuration at plan and apply time, never stored: null in every plan and
  // state. Needs a CLI that declares it can send such values.
  bool writeOnly = false;
  std::optional<Value> defaultValue;
  DefaultFunc defaultFunc;
  std::string description;
  std::string deprecated;  // non-empty: the deprecation message

  ValidateFunc validate;  // primitives; for collections of primitives put it on `elem`
  StateFunc stateFunc;
  DiffSuppressFunc diffSuppress;
  MetaDiffSuppressFunc diffSuppressWithMeta;  // primitives only

  std::vector<std::string> conflictsWith;
  std::vector<std::string> requiredWith;  // "may only be set together with"
  std::vector<std::string> exactlyOneOf;
  std::vector<std::string> atLeastOneOf;

  // Element of a List, Set or Map: either a primitive attribute or a nested resource (block).
  std::shared_ptr<Attribute> elem;
  std::shared_ptr<Resource> elemResource;
  SetHashFunc setHash;
  int minItems = 0;
  int maxItems = 0;
};

using SchemaMap = std::map<std::string, Attribute>;

using CrudFunc = std::function<Diagnostics(const kx::Context& ctx, ResourceData& d, const Meta& meta)>;

// Checks a planned create or in-place update before Terraform shows it. `d` holds the prior
// state as old values (none for a create or a replacement, which is a new object) and the plan
// as new ones, the configured texts of state-function attributes readable. Errors refuse the
// plan; warnings are shown with it.
using PlanCheckFunc = std::function<Diagnostics(const ResourceData& d)>;

// Turns an import identifier (already the resource data's identifier) into the imported
// resource's attributes; an error refuses the import.
using ImportFunc = std::function<kx::Status(const kx::Context& ctx, ResourceData& d, const Meta& meta)>;

struct ResourceTimeouts {
  std::optional<std::chrono::nanoseconds> create, read, update, remove, defaultTimeout;
};

struct Resource {
  SchemaMap schema;
  CrudFunc create;
  CrudFunc read;
  CrudFunc update;
  CrudFunc remove;
  PlanCheckFunc planCheck;
  bool importPassthrough = false;
  ImportFunc importer;  // used in place of the pass-through when set
  ResourceTimeouts timeouts;
  std::string description;
  int64_t schemaVersion = 0;
};

// Open reads the configuration from `d` and writes the result into it; renew gets the lease
// (its private data) and updates it; close gets the private data. Renew and close may be unset.
using EphemeralOpenFunc = std::function<Diagnostics(const kx::Context& ctx, ResourceData& d, const Meta& meta,
                                                    EphemeralLease& lease)>;
using EphemeralRenewFunc =
    std::function<Diagnostics(const kx::Context& ctx, const Meta& meta, EphemeralLease& lease)>;
using EphemeralCloseFunc =
    std::function<Diagnostics(const kx::Context& ctx, const Meta& meta, const std::string& privateData)>;

// A value Terraform asks for during a run and never stores (no `id`, no state).
struct EphemeralResource {
  SchemaMap schema;
  EphemeralOpenFunc open;
  EphemeralRenewFunc renew;
  EphemeralCloseFunc close;
  std::string description;
};

struct ProviderDefinition {
  SchemaMap schema;
  std::map<std::string, Resource> resources;
  std::map<std::string, Resource> dataSources;  // only `read` is used
  std::map<std::string, EphemeralResource> ephemeralResources;
  // Builds the per-instance value from the provider configuration.
  std::function<std::pair<Meta, Diagnostics>(const kx::Context& ctx, ResourceData& config)> configure;
};

// Serves a definition over the protocol. Safe for concurrent calls; a later configure
// replaces the per-instance value without disturbing operations in flight.
std::unique_ptr<ProviderServer> newProviderServer(ProviderDefinition definition);

// The wire form of a declarative schema (id and timeouts included for resources).
WireSchema wireSchema(const Resource& resource, bool isDataSource);
WireSchema wireProviderSchema(const SchemaMap& schema);

}  // namespace tf
