// What the protocol server asks of a provider, in framework types. The protocol layer
// decodes wire values with the schemas' implied types and encodes the answers.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "tf/diagnostics.h"
#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf {

struct ProviderSchemas {
  WireSchema provider;
  std::map<std::string, WireSchema> resources;
  std::map<std::string, WireSchema> dataSources;
  std::map<std::string, WireSchema> ephemeralResources;
  Diagnostics diagnostics;
  bool planDestroy = false;
  bool getProviderSchemaOptional = true;
};

// What the CLI says it can do, as it sends it with some calls.
struct ClientCapabilities {
  bool writeOnlyAttributesAllowed = false;
};

struct UpgradeResult {
  Value upgradedState;
  Diagnostics diagnostics;
};

struct ReadResult {
  Value newState;  // null: the object is gone
  std::string privateData;
  Diagnostics diagnostics;
};

struct PlanResult {
  Value plannedState;
  std::vector<AttributePath> requiresReplace;
  std::string plannedPrivate;
  Diagnostics diagnostics;
  bool legacyTypeSystem = true;
};

struct ApplyResult {
  Value newState;
  std::string privateData;
  Diagnostics diagnostics;
  bool legacyTypeSystem = true;
};

struct ImportedResource {
  std::string typeName;
  Value state;
  std::string privateData;
};

struct ImportResult {
  std::vector<ImportedResource> imported;
  Diagnostics diagnostics;
};

struct ReadDataResult {
  Value state;
  Diagnostics diagnostics;
};

// What an open ephemeral resource holds between calls: when Terraform is to renew it, and
// the provider's own notes about it, which Terraform keeps in memory only and hands back to
// renew and close.
struct EphemeralLease {
  std::optional<std::chrono::system_clock::time_point> renewAt;
  std::string privateData;
};

struct OpenEphemeralResult {
  Value result;
  EphemeralLease lease;
  Diagnostics diagnostics;
};

struct RenewEphemeralResult {
  EphemeralLease lease;
  Diagnostics diagnostics;
};

// Implementations must be safe for concurrent calls. Work a call starts ends when `call` ends
// (the gRPC call was cancelled) as well as on stop().
class ProviderServer {
 public:
  virtual ~ProviderServer() = default;

  virtual const ProviderSchemas& schemas() const = 0;

  virtual Diagnostics prepareProviderConfig(const Value& config) = 0;
  virtual Diagnostics validateResourceConfig(const std::string& typeName, const Value& config,
                                             const ClientCapabilities& client = {}) = 0;
  virtual Diagnostics validateDataSourceConfig(const std::string& typeName, const Value& config) = 0;
  virtual Diagnostics configure(const std::string& terraformVersion, const Value& config) = 0;

  // rawStateJSON is the state's attributes object as stored by Terraform.
  virtual UpgradeResult upgradeResourceState(const std::string& typeName, int64_t version,
                                             const std::string& rawStateJSON) = 0;
  virtual ReadResult readResource(const std::string& typeName, const Value& currentState,
                                  const std::string& privateData,
                                  const kx::Context& call = kx::Context::background()) = 0;
  virtual PlanResult planResourceChange(const std::string& typeName, const Value& priorState,
                                        const Value& proposedNewState, const Value& config,
                                        const std::string& priorPrivate,
                                        const kx::Context& call = kx::Context::background()) = 0;
  virtual ApplyResult applyResourceChange(const std::string& typeName, const Value& priorState,
                                          const Value& plannedState, const Value& config,
                                          const std::string& plannedPrivate,
                                          const kx::Context& call = kx::Context::background()) = 0;
  virtual ImportResult importResourceState(const std::string& typeName, const std::string& id,
                                           const kx::Context& call = kx::Context::background()) = 0;
  virtual ReadDataResult readDataSource(const std::string& typeName, const Value& config,
                                        const kx::Context& call = kx::Context::background()) = 0;

  virtual Diagnostics validateEphemeralResourceConfig(const std::string& typeName, const Value& config) = 0;
  virtual OpenEphemeralResult openEphemeralResource(const std::string& typeName, const Value& config,
                                                    const kx::Context& call = kx::Context::background()) = 0;
  virtual RenewEphemeralResult renewEphemeralResource(
      const std::string& typeName, const std::string& privateData,
      const kx::Context& call = kx::Context::background()) = 0;
  virtual Diagnostics closeEphemeralResource(const std::string& typeName, const std::string& privateData,
                                             const kx::Context& call = kx::Context::background()) = 0;

  // Interrupt: cancel work in flight and return promptly.
  virtual void stop() = 0;
};

}  // namespace tf
