// The provider server over a declarative definition: finds the type, hands the call to
// its operations with the current provider value, and keeps that value.
#include <fmt/format.h>

#include <mutex>

#include "common/log.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_operations.h"
#include "tf/schema.h"
#include "tf/schema_shape.h"

namespace tf {
namespace {

// The constructor fills the schemas and shapes, which later calls only read, so they need no lock.
// The root context and the provider value do change, so each call takes its own copy under the
// mutex and then works without holding it.
class DefinitionServer final : public ProviderServer {
 public:
  explicit DefinitionServer(ProviderDefinition definition)
      : def_(std::move(definition)), root_(kx::Context::background().withCancel()) {
    schemas_.provider = wireProviderSchema(def_.schema);
    // Derived from the wire schema's block, so that schema has to be built first.
    providerType_ = impliedType(schemas_.provider.block);
    // Shapes are built from the entries inside def_, which live as long as the server, and not
    // from the constructor's argument, which has been moved from.
    for (const auto& [name, r] : def_.resources) {
      auto [it, _] = resources_.emplace(name, makeResourceShape(r, false));
      schemas_.resources.emplace(name, it->second.wire);
      // A fault does not stop construction; it is collected and handed out together with the
      // schemas.
      for (const auto& fault : shape::schemaFaults(r.schema))
        schemas_.diagnostics.addError(fmt::format("Invalid schema of {}", name), fault);
    }
    for (const auto& [name, r] : def_.dataSources) {
      auto [it, _] = dataSources_.emplace(name, makeResourceShape(r, true));
      schemas_.dataSources.emplace(name, it->second.wire);
    }
    for (const auto& [name, r] : def_.ephemeralResources) {
      auto [it, _] = ephemeral_.emplace(name, makeEphemeralShape(r));
      schemas_.ephemeralResources.emplace(name, it->second.wire);
    }
    // An empty value instead of a null pointer, so calls that arrive before configure can still
    // dereference it.
    meta_ = std::make_shared<const Meta>();
  }

  const ProviderSchemas& schemas() const override { return schemas_; }

  Diagnostics prepareProviderConfig(const Value& config) override {
    return validateProviderConfig(def_.schema, config);
  }

  Diagnostics validateResourceConfig(const std::string& typeName, const Value& config,
                                     const ClientCapabilities& client) override {
    Diagnostics diags;
    // The pattern of the calls below: a failed lookup has already put its error into the
    // diagnostics, which then become the answer.
    if (auto* s = find(resources_, typeName, "resource", diags)) return validateConfig(*s, config, client);
    return diags;
  }

  Diagnostics validateDataSourceConfig(const std::string& typeName, const Value& config) override {
    Diagnostics diags;
    if (auto* s = find(dataSources_, typeName, "data source", diags)) return validateConfig(*s, config);
    return diags;
  }

  Diagnostics configure(const std::string& terraformVersion, const Value& config) override {
    Diagnostics diags;
    // Without a configure function the empty provider value from the constructor stays in use.
    if (!def_.configure) return diags;
    Value filled = shape::withDefaults(config, providerType_, def_.schema);
    ResourceData d =
        makeResourceData(def_.schema, providerType_, nullptr, Value::null(providerType_), filled, false);
    d.impl().terraformVersion = terraformVersion;
    // The context is a child of the current root, so stop() also ends a configuration in progress.
    auto [meta, configureDiags] = def_.configure(root().withCancel(), d);
    diags.append(configureDiags);
    // Reading an undeclared key is an error too, so it has to be added before the test that
    // decides whether the new value is taken.
    diags.append(unknownKeyDiagnostics(d));
    if (!diags.hasError()) {
      // The value is built before the lock is taken. Operations already running hold their own
      // shared pointer and finish with the previous value.
      auto next = std::make_shared<const Meta>(std::move(meta));
      std::lock_guard lock(mu_);
      meta_ = std::move(next);
    }
    return diags;
  }

  UpgradeResult upgradeResourceState(const std::string& typeName, int64_t version,
                                     const std::string& rawStateJSON) override {
    UpgradeResult r;
    // An upgrade works on the stored state alone, so it needs neither a context nor the provider
    // value.
    if (auto* s = find(resources_, typeName, "resource", r.diagnostics))
      return upgradeState(*s, version, rawStateJSON);
    return r;
  }

  ReadResult readResource(const std::string& typeName, const Value& currentState,
                          const std::string& privateData, const kx::Context& call) override {
    ReadResult r;
    // The temporary shared pointer lives until the whole return expression is done, so the
    // provider value stays valid during the read even if configure swaps it meanwhile. The other
    // operations rely on the same.
    if (auto* s = find(resources_, typeName, "resource", r.diagnostics))
      return readState(*s, operationContext(call), *currentMeta(), currentState, privateData);
    // State and private data go back as they came, next to the error: a null state would mean that
    // the object is gone.
    r.newState = currentState;
    r.privateData = privateData;
    return r;
  }

  PlanResult planResourceChange(const std::string& typeName, const Value& priorState,
                                const Value& proposedNewState, const Value& config,
                                const std::string& priorPrivate, const kx::Context& call) override {
    PlanResult r;
    if (auto* s = find(resources_, typeName, "resource", r.diagnostics))
      return planChange(*s, operationContext(call), *currentMeta(), priorState, proposedNewState, config,
                        priorPrivate);
    r.plannedState = proposedNewState;
    return r;
  }

  ApplyResult applyResourceChange(const std::string& typeName, const Value& priorState,
                                  const Value& plannedState, const Value& config,
                                  const std::string& plannedPrivate, const kx::Context& call) override {
    ApplyResult r;
    if (auto* s = find(resources_, typeName, "resource", r.diagnostics))
      return applyChange(*s, operationContext(call), *currentMeta(), priorState, plannedState, config,
                         plannedPrivate);
    // Nothing was applied, so the prior state remains the true one.
    r.newState = priorState;
    return r;
  }

  ImportResult importResourceState(const std::string& typeName, const std::string& id,
                                   const kx::Context& call) override {
    ImportResult r;
    if (auto* s = find(resources_, typeName, "resource", r.diagnostics))
      return importState(*s, operationContext(call), *currentMeta(), typeName, id);
    return r;
  }

  ReadDataResult readDataSource(const std::string& typeName, const Value& config,
                                const kx::Context& call) override {
    ReadDataResult r;
    if (auto* s = find(dataSources_, typeName, "data source", r.diagnostics))
      return readData(*s, operationContext(call), *currentMeta(), config);
    return r;
  }

  Diagnostics validateEphemeralResourceConfig(const std::string& typeName, const Value& config) override {
    Diagnostics diags;
    if (auto* s = find(ephemeral_, typeName, "ephemeral resource", diags)) return validateConfig(*s, config);
    return diags;
  }

  OpenEphemeralResult openEphemeralResource(const std::string& typeName, const Value& config,
                                            const kx::Context& call) override {
    OpenEphemeralResult r;
    if (auto* s = find(ephemeral_, typeName, "ephemeral resource", r.diagnostics))
      return openEphemeral(*s, operationContext(call), *currentMeta(), config);
    return r;
  }

  RenewEphemeralResult renewEphemeralResource(const std::string& typeName, const std::string& privateData,
                                              const kx::Context& call) override {
    RenewEphemeralResult r;
    // Set before the lookup, so the lease notes are returned even when the type is unknown.
    r.lease.privateData = privateData;
    if (auto* s = find(ephemeral_, typeName, "ephemeral resource", r.diagnostics))
      return renewEphemeral(*s, operationContext(call), *currentMeta(), privateData);
    return r;
  }

  Diagnostics closeEphemeralResource(const std::string& typeName, const std::string& privateData,
                                     const kx::Context& call) override {
    Diagnostics diags;
    if (auto* s = find(ephemeral_, typeName, "ephemeral resource", diags))
      return closeEphemeral(*s, operationContext(call), *currentMeta(), privateData);
    return diags;
  }

  // Cancels the operations in flight; later ones (a debug-mode process serves several
  // runs) start from a fresh root.
  void stop() override {
    kx::logf("[INFO] Stopping the provider: cancelling operations in flight");
    // One lock spans both steps, so no new operation can pick up the cancelled root in between.
    // Code that cancel() runs directly must not take this mutex. The call does not wait for the
    // operations to finish.
    std::lock_guard lock(mu_);
    root_.cancel();
    root_ = kx::Context::background().withCancel();
  }

 private:
  // Returns a pointer into the map. It stays valid because the maps do not change after
  // construction.
  static const ResourceShape* find(const std::map<std::string, ResourceShape>& shapes,
                                   const std::string& name, const char* what, Diagnostics& diags) {
    auto it = shapes.find(name);
    if (it != shapes.end()) return &it->second;
    diags.addError(fmt::format("unknown {} type: {}", what, name));
    return nullptr;
  }

  std::shared_ptr<const Meta> currentMeta() const {
    std::lock_guard lock(mu_);
    return meta_;
  }

  // A copy, so stop() can replace the member while the caller goes on with the root it got.
  kx::Context root() const {
    std::lock_guard lock(mu_);
    return root_;
  }

  // Ends on stop() or with the call that asked for the work.
  kx::Context operationContext(const kx::Context& call) const { return root().linkedWith(call); }

  ProviderDefinition def_;
  ProviderSchemas schemas_;
  Type providerType_;
  // Separate maps let one name serve as a resource, a data source and an ephemeral resource at
  // once.
  std::map<std::string, ResourceShape> resources_;
  std::map<std::string, ResourceShape> dataSources_;
  std::map<std::string, ResourceShape> ephemeral_;
  kx::Context root_;
  mutable std::mutex mu_;  // guards root_ and meta_
  std::shared_ptr<const Meta> meta_;
};

}  // namespace

std::unique_ptr<ProviderServer> newProviderServer(ProviderDefinition definition) {
  return std::make_unique<DefinitionServer>(std::move(definition));
}

}  // namespace tf
