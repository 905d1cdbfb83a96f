// The operations of one resource or data source type, run with the provider's value.
#pragma once

#include <memory>
#include <string>

#include "common/context.h"
#include "tf/provider_server.h"
#include "tf/resource_shape.h"
#include "tf/schema.h"

namespace tf {

// Diagnostics of a configuration: required keys, validators, conflicts, item counts, time-outs.
// A configured write-only attribute is an error unless the CLI can send such values.
Diagnostics validateConfig(const ResourceShape& shape, const Value& config,
                           const ClientCapabilities& client = {});
Diagnostics validateProviderConfig(const SchemaMap& schema, const Value& config);

PlanResult planChange(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                      const Value& prior, const Value& proposed, const Value& config,
                      const std::string& priorPrivate);
ApplyResult applyChange(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                        const Value& prior, const Value& planned, const Value& config,
                        const std::string& plannedPrivate);
ReadResult readState(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                     const Value& state, const std::string& privateData);
UpgradeResult upgradeState(const ResourceShape& shape, int64_t version, const std::string& rawStateJSON);
ImportResult importState(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                         const std::string& typeName, const std::string& id);
// The ephemeral resource's lifecycle; `shape` is one made by makeEphemeralShape.
OpenEphemeralResult openEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                                  const Value& config);
RenewEphemeralResult renewEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                                    const std::string& privateData);
Diagnostics closeEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                           const std::string& privateData);
ReadDataResult readData(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                        const Value& config);

}  // namespace tf
