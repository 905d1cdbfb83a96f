// What the protocol server asks of a provider, in framework types. The protocol layer
// decodes wire values with the schemas' implied types and encodes the answers.
#pragma once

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
  Diagnostics diagnostics;
  bool planDestroy = false;
  bool getProviderSchemaOptional = true;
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

// Implementations must be safe for concurrent calls. Work a call starts ends when `call` ends
// (the gRPC call was cancelled) as well as on stop().
class ProviderServer {
 public:
  virtual ~ProviderServer() = default;

  virtual const ProviderSchemas& schemas() const = 0;

  virtual Diagnostics prepareProviderConfig(const Value& config) = 0;
  virtual Diagnostics validateResourceConfig(const std::string& typeName, const Value& config) = 0;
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

  // Interrupt: cancel work in flight and return promptly.
  virtual void stop() = 0;
};

}  // namespace tf
