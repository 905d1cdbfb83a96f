/*
 * Answers Terraform's provider calls by translating each request, handing it to provider_ and
 * translating the result back. A typical handler looks up the type by name, decodes the request's
 * values against it, calls the provider and encodes the answer. Problems are reported as
 * diagnostics in the response, with the gRPC status left OK. Apart from Stop and the two handlers
 * that return an empty answer, handlers run inside guarded, which limits how many work at once and
 * catches exceptions. The types and the schema response are built on first use and shared by later
 * calls.
 */
#include "plugin/provider_service.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <semaphore>

#include "common/log.h"
#include "plugin/call_context.h"
#include "plugin/convert.h"
#include "plugin/crash.h"

namespace plugin {
namespace {

using Diags = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;

// Adds an error without an attribute path, for failures that concern the call as a whole. The text
// may hold any bytes, such as an exception's message, since toProto repairs invalid UTF-8.
void addError(Diags* out, std::string summary, std::string detail) {
  toProto(tf::Diagnostic{tf::Diagnostic::Severity::Error, std::move(summary), std::move(detail), {}},
          out->Add());
}

// On null the error has already been added, so the caller only has to return. Otherwise the
// pointer refers to an entry of the map itself, so the map must outlive it; handlers pass the maps
// held by types(), which last as long as the service.
const tf::Type* lookup(const std::map<std::string, tf::Type>& types, const std::string& name,
                       const char* kind, Diags* diags) {
  if (auto it = types.find(name); it != types.end()) return &it->second;
  addError(diags, fmt::format("Unknown {} type", kind),
           fmt::format("This provider has no {} type named \"{}\".", kind, name));
  return nullptr;
}

// As with lookup, an empty result means the error is already in `diags`. `op` and `field` make up
// its summary, for example "Invalid prior_state in PlanResourceChange".
std::optional<tf::Value> decode(const tfplugin5::DynamicValue& dv, const tf::Type& type, const char* op,
                                const char* field, Diags* diags) {
  auto v = decodeDynamic(dv, type);
  if (v) return std::move(*v);
  addError(diags, fmt::format("Invalid {} in {}", field, op), v.error().message());
  return std::nullopt;
}

// At most this many calls do their work at once, however many Terraform sends: the rest
// wait for a turn rather than being refused.
constexpr std::ptrdiff_t kMaxWorkingCalls = 64;

// Holds one of the working places for as long as the object lives, so a place is given back on an
// early return or an exception too. It cannot be copied, because the copy would give back a place
// it never took.
class Turn {
 public:
  // Blocks the calling thread until a place is free.
  Turn() { turns().acquire(); }
  ~Turn() { turns().release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  // A function-local static gives the whole process one count, created on first use, even when
  // several threads arrive together.
  static std::counting_semaphore<kMaxWorkingCalls>& turns() {
    static std::counting_semaphore<kMaxWorkingCalls> s(kMaxWorkingCalls);
    return s;
  }
};

// Runs a handler body in its turn; an exception escaping it becomes an error diagnostic
// naming the operation, after `fallback` has put the safest answer in place.
template <class Resp, class Body, class Fallback>
grpc::Status guarded(const char* op, Resp* resp, Body&& body, Fallback&& fallback) {
  // gRPC runs handlers on threads of its own: a stack overflow there must still be reported.
  ensureAlternateSignalStack();
  // Held until guarded returns, fallback included. A handler must not call another guarded
  // handler: it would wait for a second place while keeping its first, and with all places held
  // that way none would come free.
  Turn turn;
  // The message is copied out because the exception object is gone once its catch block ends,
  // while the report is written after it.
  std::string what;
  try {
    // The body writes straight into the response, so diagnostics it added before throwing are
    // still there beside the internal error.
    body(resp->mutable_diagnostics());
    // OK even when the diagnostics hold errors: with a failed status the client would get no
    // response message, and so neither the diagnostics nor any state kept in it.
    return grpc::Status::OK;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // Copying state and formatting text can throw as well, for example when memory runs out. Then a
  // bare INTERNAL status is the last resort, so that no exception escapes into gRPC.
  try {
    fallback();
    addError(resp->mutable_diagnostics(), fmt::format("Internal error in {}", op),
             fmt::format("The provider failed unexpectedly: {}", what));
    kx::logf("[ERROR] {} failed: {}", op, what);
  } catch (...) {
    return grpc::Status(grpc::StatusCode::INTERNAL, op);
  }
  return grpc::Status::OK;
}

// For handlers with nothing to restore: after an exception the response keeps what the body had
// filled in, plus the error.
template <class Resp, class Body>
grpc::Status guarded(const char* op, Resp* resp, Body&& body) {
  return guarded(op, resp, std::forward<Body>(body), [] {});
}

}  // namespace

// Derives from the schemas the types that values are decoded and encoded with. Calls that arrive
// during the first build wait for it; afterwards the maps are only read, so handlers use them
// without a lock. If the build throws, call_once leaves the flag unset and the next call tries
// again, with emplace keeping the entries already made.
const ProviderService::Types& ProviderService::types() {
  std::call_once(typesOnce_, [this] {
    const auto& s = provider_.schemas();
    types_.provider = tf::impliedType(s.provider.block);
    for (const auto& [name, schema] : s.resources)
      types_.resources.emplace(name, tf::impliedType(schema.block));
    for (const auto& [name, schema] : s.dataSources)
      types_.dataSources.emplace(name, tf::impliedType(schema.block));
    for (const auto& [name, schema] : s.ephemeralResources)
      types_.ephemeralResources.emplace(name, tf::impliedType(schema.block));
  });
  return types_;
}

// Converts the schemas once and keeps the message, so later requests cost a copy rather than
// another conversion. The reference is to the shared message: callers copy it and must not change
// it.
const tfplugin5::GetProviderSchema::Response& ProviderService::schemaResponse() {
  std::call_once(schemaOnce_, [this] {
    const auto& s = provider_.schemas();
    auto& r = schemaResponse_;
    toProto(s.provider, r.mutable_provider());
    // Indexing the protobuf map creates the entry, which toProto then fills in place.
    for (const auto& [name, schema] : s.resources) toProto(schema, &(*r.mutable_resource_schemas())[name]);
    for (const auto& [name, schema] : s.dataSources)
      toProto(schema, &(*r.mutable_data_source_schemas())[name]);
    for (const auto& [name, schema] : s.ephemeralResources)
      toProto(schema, &(*r.mutable_ephemeral_resource_schemas())[name]);
    appendDiagnostics(s.diagnostics, r.mutable_diagnostics());
    toProto(s, r.mutable_server_capabilities());
  });
  return schemaResponse_;
}

// Sends only type names, capabilities and the schemas' diagnostics, so it needs neither types()
// nor the converted schema response.
grpc::Status ProviderService::GetMetadata(Ctx*, const tfplugin5::GetMetadata::Request*,
                                          tfplugin5::GetMetadata::Response* resp) {
  return guarded("GetMetadata", resp, [&](Diags* diags) {
    const auto& s = provider_.schemas();
    toProto(s, resp->mutable_server_capabilities());
    for (const auto& [name, _] : s.resources) resp->add_resources()->set_type_name(name);
    for (const auto& [name, _] : s.dataSources) resp->add_data_sources()->set_type_name(name);
    for (const auto& [name, _] : s.ephemeralResources) resp->add_ephemeral_resources()->set_type_name(name);
    appendDiagnostics(s.diagnostics, diags);
  });
}

grpc::Status ProviderService::GetSchema(Ctx*, const tfplugin5::GetProviderSchema::Request*,
                                        tfplugin5::GetProviderSchema::Response* resp) {
  // The assignment replaces the whole response, diagnostics included, so anything added to the
  // list beforehand would be lost.
  return guarded("GetProviderSchema", resp, [&](Diags*) { *resp = schemaResponse(); });
}

grpc::Status ProviderService::PrepareProviderConfig(Ctx*,
                                                    const tfplugin5::PrepareProviderConfig::Request* req,
                                                    tfplugin5::PrepareProviderConfig::Response* resp) {
  static constexpr const char* op = "PrepareProviderConfig";
  return guarded(op, resp, [&](Diags* diags) {
    // If the configuration cannot be decoded, the answer carries the error and no prepared value.
    // Once it decodes, the value is echoed even when the provider reports errors.
    auto config = decode(req->config(), types().provider, op, "config", diags);
    if (!config) return;
    appendDiagnostics(provider_.prepareProviderConfig(*config), diags);
    // Terraform ignores the prepared value but warns when it differs from what it sent.
    *resp->mutable_prepared_config() = req->config();
  });
}

grpc::Status ProviderService::ValidateResourceTypeConfig(
    Ctx*, const tfplugin5::ValidateResourceTypeConfig::Request* req,
    tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  static constexpr const char* op = "ValidateResourceTypeConfig";
  return guarded(op, resp, [&](Diags* diags) {
    auto* type = lookup(types().resources, req->type_name(), "resource", diags);
    if (!type) return;
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!config) return;
    // Passed on so that the validation can take into account whether this client accepts
    // write-only attributes.
    const tf::ClientCapabilities client{.writeOnlyAttributesAllowed =
                                            req->client_capabilities().write_only_attributes_allowed()};
    appendDiagnostics(provider_.validateResourceConfig(req->type_name(), *config, client), diags);
  });
}

grpc::Status ProviderService::ValidateDataSourceConfig(
    Ctx*, const tfplugin5::ValidateDataSourceConfig::Request* req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  static constexpr const char* op = "ValidateDataSourceConfig";
  return guarded(op, resp, [&](Diags* diags) {
    // Data sources have a map of their own, so a name known only as a resource is reported as an
    // unknown data source type.
    auto* type = lookup(types().dataSources, req->type_name(), "data source", diags);
    if (!type) return;
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!config) return;
    appendDiagnostics(provider_.validateDataSourceConfig(req->type_name(), *config), diags);
  });
}

grpc::Status ProviderService::UpgradeResourceState(Ctx*, const tfplugin5::UpgradeResourceState::Request* req,
                                                   tfplugin5::UpgradeResourceState::Response* resp) {
  return guarded("UpgradeResourceState", resp, [&](Diags* diags) {
    auto* type = lookup(types().resources, req->type_name(), "resource", diags);
    if (!type) return;
    const auto& raw = req->raw_state();
    // Flatmap state is refused only when there is no JSON beside it; if both are present, the JSON
    // is used. With neither, the provider is called with empty JSON.
    if (raw.json().empty() && raw.flatmap_size() > 0) {
      addError(diags, "Unsupported state format",
               "This resource's state was written by Terraform before 0.12 (flatmap form), which this "
               "provider cannot read. Refresh it with an older Terraform release first.");
      return;
    }
    // The stored JSON is not decoded here, because it may have the shape of an older schema
    // version than `type` describes. The provider gets it raw with its version number, and only
    // the upgraded result is encoded with the current type.
    auto r = provider_.upgradeResourceState(req->type_name(), req->version(), raw.json());
    appendDiagnostics(r.diagnostics, diags);
    encodeDynamic(r.upgradedState, *type, resp->mutable_upgraded_state());
  });
}

grpc::Status ProviderService::GetResourceIdentitySchemas(
    Ctx*, const tfplugin5::GetResourceIdentitySchemas::Request*,
    tfplugin5::GetResourceIdentitySchemas::Response*) {
  return grpc::Status::OK;  // no resource declares an identity
}

grpc::Status ProviderService::Configure(Ctx*, const tfplugin5::Configure::Request* req,
                                        tfplugin5::Configure::Response* resp) {
  static constexpr const char* op = "Configure";
  return guarded(op, resp, [&](Diags* diags) {
    // Decoded with the same provider type as in PrepareProviderConfig. An undecodable
    // configuration returns before the provider is configured.
    auto config = decode(req->config(), types().provider, op, "config", diags);
    if (!config) return;
    appendDiagnostics(provider_.configure(req->terraform_version(), *config), diags);
  });
}

grpc::Status ProviderService::ReadResource(Ctx* grpcCall, const tfplugin5::ReadResource::Request* req,
                                           tfplugin5::ReadResource::Response* resp) {
  static constexpr const char* op = "ReadResource";
  // A null answer would drop the object from state: on any failure keep what Terraform sent.
  auto keepCurrent = [&] {
    *resp->mutable_new_state() = req->current_state();
    resp->set_private_(req->private_());
  };
  return guarded(
      op, resp,
      [&](Diags* diags) {
        // Run first so that the early returns below already carry the old state. It is also passed
        // to guarded as the fallback, because an exception may come after part of the new answer
        // was written.
        keepCurrent();
        auto* type = lookup(types().resources, req->type_name(), "resource", diags);
        if (!type) return;
        auto current = decode(req->current_state(), *type, op, "current_state", diags);
        if (!current) return;
        // Created only once the request has decoded, and kept to the end of the body: context()
        // returns a reference into this object, so it must outlive the provider call.
        CallContext call(grpcCall);
        auto r = provider_.readResource(req->type_name(), *current, req->private_(), call.context());
        appendDiagnostics(r.diagnostics, diags);
        // Replaces the kept state whether or not the diagnostics hold errors, so a provider that
        // reports a failed read must still return the state to keep.
        encodeDynamic(r.newState, *type, resp->mutable_new_state());
        resp->set_private_(r.privateData);
      },
      keepCurrent);
}

grpc::Status ProviderService::PlanResourceChange(Ctx* grpcCall,
                                                 const tfplugin5::PlanResourceChange::Request* req,
                                                 tfplugin5::PlanResourceChange::Response* resp) {
  static constexpr const char* op = "PlanResourceChange";
  return guarded(op, resp, [&](Diags* diags) {
    auto* type = lookup(types().resources, req->type_name(), "resource", diags);
    if (!type) return;
    // All three values are decoded before any is checked, so one answer can report every value
    // that is malformed.
    auto prior = decode(req->prior_state(), *type, op, "prior_state", diags);
    auto proposed = decode(req->proposed_new_state(), *type, op, "proposed_new_state", diags);
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!prior || !proposed || !config) return;
    CallContext call(grpcCall);
    auto r = provider_.planResourceChange(req->type_name(), *prior, *proposed, *config, req->prior_private(),
                                          call.context());
    appendDiagnostics(r.diagnostics, diags);
    encodeDynamic(r.plannedState, *type, resp->mutable_planned_state());
    // Attributes whose change means the object must be replaced rather than updated, one path
    // each.
    for (const auto& path : r.requiresReplace) toProto(path, resp->add_requires_replace());
    // Terraform hands these bytes back as planned_private when the plan is applied, which is how
    // the plan step passes data to ApplyResourceChange.
    resp->set_planned_private(r.plannedPrivate);
    resp->set_legacy_type_system(r.legacyTypeSystem);
  });
}

grpc::Status ProviderService::ApplyResourceChange(Ctx* grpcCall,
                                                  const tfplugin5::ApplyResourceChange::Request* req,
                                                  tfplugin5::ApplyResourceChange::Response* resp) {
  static constexpr const char* op = "ApplyResourceChange";
  // Nothing was applied: the prior object stands (null for a create).
  auto keepPrior = [&] {
    *resp->mutable_new_state() = req->prior_state();
    // The request has no private data of the prior object, only the planned bytes, so those are
    // returned.
    resp->set_private_(req->planned_private());
  };
  return guarded(
      op, resp,
      [&](Diags* diags) {
        // Covers an unknown type and undecodable values, where the provider is never called. For
        // an update the answer is then the old object, for a create a null.
        keepPrior();
        auto* type = lookup(types().resources, req->type_name(), "resource", diags);
        if (!type) return;
        auto prior = decode(req->prior_state(), *type, op, "prior_state", diags);
        auto planned = decode(req->planned_state(), *type, op, "planned_state", diags);
        auto config = decode(req->config(), *type, op, "config", diags);
        if (!prior || !planned || !config) return;
        CallContext call(grpcCall);
        auto r = provider_.applyResourceChange(req->type_name(), *prior, *planned, *config,
                                               req->planned_private(), call.context());
        appendDiagnostics(r.diagnostics, diags);
        // A completed delete leaves nothing behind: a null of the resource's type.
        const bool deleted = planned->isNull() && !r.diagnostics.hasError();
        // A null plan means delete. If it succeeds, a null goes out whatever newState holds; if it
        // reports an error, newState goes out, so an object that still exists can stay in state.
        // Creates and updates send newState even with errors, which lets a partly finished change
        // be recorded.
        encodeDynamic(deleted ? tf::Value::null(*type) : r.newState, *type, resp->mutable_new_state());
        resp->set_private_(r.privateData);
        resp->set_legacy_type_system(r.legacyTypeSystem);
      },
      keepPrior);
}

grpc::Status ProviderService::ImportResourceState(Ctx* grpcCall,
                                                  const tfplugin5::ImportResourceState::Request* req,
                                                  tfplugin5::ImportResourceState::Response* resp) {
  return guarded("ImportResourceState", resp, [&](Diags* diags) {
    // Only checks that the name is known; the type itself is looked up again for each imported
    // object.
    if (!lookup(types().resources, req->type_name(), "resource", diags)) return;
    CallContext call(grpcCall);
    auto r = provider_.importResourceState(req->type_name(), req->id(), call.context());
    appendDiagnostics(r.diagnostics, diags);
    for (const auto& imported : r.imported) {
      // An import may return several objects, and their types may differ from the requested one,
      // so each is encoded with its own. An unknown type adds an error and skips that object,
      // while the others are still returned.
      auto* type = lookup(types().resources, imported.typeName, "resource", diags);
      if (!type) continue;
      auto* out = resp->add_imported_resources();
      out->set_type_name(imported.typeName);
      encodeDynamic(imported.state, *type, out->mutable_state());
      out->set_private_(imported.privateData);
    }
  });
}

grpc::Status ProviderService::ReadDataSource(Ctx* grpcCall, const tfplugin5::ReadDataSource::Request* req,
                                             tfplugin5::ReadDataSource::Response* resp) {
  static constexpr const char* op = "ReadDataSource";
  return guarded(op, resp, [&](Diags* diags) {
    auto* type = lookup(types().dataSources, req->type_name(), "data source", diags);
    if (!type) return;
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!config) return;
    CallContext call(grpcCall);
    auto r = provider_.readDataSource(req->type_name(), *config, call.context());
    appendDiagnostics(r.diagnostics, diags);
    // Encoded whether or not the read reported errors; only an unknown type or an undecodable
    // configuration leaves the state unset.
    encodeDynamic(r.state, *type, resp->mutable_state());
  });
}

grpc::Status ProviderService::ValidateEphemeralResourceConfig(
    Ctx*, const tfplugin5::ValidateEphemeralResourceConfig::Request* req,
    tfplugin5::ValidateEphemeralResourceConfig::Response* resp) {
  static constexpr const char* op = "ValidateEphemeralResourceConfig";
  return guarded(op, resp, [&](Diags* diags) {
    // Only the configuration is checked here: nothing is opened and no lease comes back.
    auto* type = lookup(types().ephemeralResources, req->type_name(), "ephemeral resource", diags);
    if (!type) return;
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!config) return;
    appendDiagnostics(provider_.validateEphemeralResourceConfig(req->type_name(), *config), diags);
  });
}

grpc::Status ProviderService::OpenEphemeralResource(Ctx* grpcCall,
                                                    const tfplugin5::OpenEphemeralResource::Request* req,
                                                    tfplugin5::OpenEphemeralResource::Response* resp) {
  static constexpr const char* op = "OpenEphemeralResource";
  return guarded(op, resp, [&](Diags* diags) {
    auto* type = lookup(types().ephemeralResources, req->type_name(), "ephemeral resource", diags);
    if (!type) return;
    auto config = decode(req->config(), *type, op, "config", diags);
    if (!config) return;
    CallContext call(grpcCall);
    auto r = provider_.openEphemeralResource(req->type_name(), *config, call.context());
    appendDiagnostics(r.diagnostics, diags);
    // After an error neither a result nor a lease is sent, so there is nothing for Terraform to
    // use or renew. Warnings alone do not stop here.
    if (r.diagnostics.hasError()) return;
    encodeDynamic(r.result, *type, resp->mutable_result());
    toProto(r.lease, resp);
  });
}

grpc::Status ProviderService::RenewEphemeralResource(Ctx* grpcCall,
                                                     const tfplugin5::RenewEphemeralResource::Request* req,
                                                     tfplugin5::RenewEphemeralResource::Response* resp) {
  return guarded("RenewEphemeralResource", resp, [&](Diags* diags) {
    // The type is only checked for existence, since no typed value is exchanged: the private bytes
    // from the request are what tells the provider which lease is meant.
    if (!lookup(types().ephemeralResources, req->type_name(), "ephemeral resource", diags)) return;
    CallContext call(grpcCall);
    auto r = provider_.renewEphemeralResource(req->type_name(), req->private_(), call.context());
    appendDiagnostics(r.diagnostics, diags);
    // Sets a renewal time only if the new lease has one, and private data only if it is not empty.
    toProto(r.lease, resp);
  });
}

grpc::Status ProviderService::CloseEphemeralResource(Ctx* grpcCall,
                                                     const tfplugin5::CloseEphemeralResource::Request* req,
                                                     tfplugin5::CloseEphemeralResource::Response* resp) {
  return guarded("CloseEphemeralResource", resp, [&](Diags* diags) {
    if (!lookup(types().ephemeralResources, req->type_name(), "ephemeral resource", diags)) return;
    CallContext call(grpcCall);
    // Closing returns nothing but diagnostics, so a failure to close reaches Terraform only
    // through them.
    appendDiagnostics(provider_.closeEphemeralResource(req->type_name(), req->private_(), call.context()),
                      diags);
  });
}

grpc::Status ProviderService::GetFunctions(Ctx*, const tfplugin5::GetFunctions::Request*,
                                           tfplugin5::GetFunctions::Response*) {
  return grpc::Status::OK;  // the provider declares no functions
}

// Does not go through guarded, and so takes no turn: with all 64 places busy it would otherwise
// wait for the very calls it is meant to stop. The response has no diagnostics list, so an
// exception is reported in its error text instead.
grpc::Status ProviderService::Stop(Ctx*, const tfplugin5::Stop::Request*, tfplugin5::Stop::Response* resp) {
  try {
    provider_.stop();
  } catch (const std::exception& e) {
    resp->set_error(e.what());
  } catch (...) {
    resp->set_error("unknown exception");
  }
  return grpc::Status::OK;
}

}  // namespace plugin
