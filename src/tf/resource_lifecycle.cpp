// Apply, read, import and data-source reads: build the resource data, run the entry
// under a context with the operation's time-out, and turn what it wrote into a state
// that is wholly known and conforms to the schema.
#include <fmt/format.h>

#include "common/log.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// A zero value written where the plan had null stays null:
// the legacy model cannot tell them apart, and keeping null keeps results consistent.
Value keepNulls(const Value& v, const Value& ref, const SchemaMap& schema) {
  if (v.isNull() || !v.isKnown() || ref.isNull() || !ref.isKnown()) return v;
  Value out = v;
  for (const auto& [name, a] : schema) {
    const Value* cur = v.attr(name);
    const Value* was = ref.attr(name);
    if (!cur || !was || cur->isNull() || !cur->isKnown() || !was->isKnown()) continue;
    if (shape::isBlock(a)) {
      if (a.type != ValueType::List || was->isNull()) continue;
      std::vector<Value> elems = cur->elements();
      for (size_t i = 0; i < elems.size() && i < was->length(); ++i)
        elems[i] = keepNulls(elems[i], was->elements()[i], a.elemResource->schema);
      out = out.withAttr(name, Value::list(cur->type().element(), std::move(elems)));
      continue;
    }
    if (was->isNull() && shape::isZero(*cur)) out = out.withAttr(name, Value::null(cur->type()));
  }
  return out;
}

Value finalState(const ResourceShape& shape, const Value& current, const Value& reference) {
  Value v = shape::withoutWriteOnly(shape::unknownsToNull(current), shape.schema);
  v = keepNulls(v, reference, shape.schema);
  return shape::emptyBlocks(v, shape.schema);
}

// A failed update changed only what the entry wrote: everything else keeps its prior value,
// so that the next plan proposes the rest of the change again.
Value afterFailedUpdate(const Value& prior, const ResourceData& d) {
  Value out = prior;
  for (const auto& name : d.impl().written)
    if (const Value* v = d.impl().current.attr(name)) out = out.withAttr(name, *v);
  return out;
}

// Entries run under the call's context, which ends only when the call or the provider does:
// each wait inside bounds itself by the time-out its resource names (an unmap before a
// destroy by the update time-out, say) and ends with its own time-out error.
Diagnostics run(const CrudFunc& fn, const kx::Context& ctx, ResourceData& d, const Meta& meta) {
  Diagnostics diags = fn(ctx, d, meta);
  diags.append(unknownKeyDiagnostics(d));
  return diags;
}

}  // namespace

ApplyResult applyChange(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                        const Value& prior, const Value& planned, const Value& config,
                        const std::string& plannedPrivate) {
  ApplyResult r;
  r.privateData = plannedPrivate;
  const Resource& res = *shape.resource;
  if (planned.isNull()) {
    r.newState = Value::null(shape.type);
    if (prior.isNull() || !res.remove) return r;
    ResourceData d = makeResourceData(shape.schema, shape.type, &res.timeouts, prior, prior, false);
    r.diagnostics = run(res.remove, root, d, meta);
    // A failed delete leaves the object where it was.
    if (r.diagnostics.hasError()) r.newState = prior;
    return r;
  }
  const bool isCreate = prior.isNull();
  ResourceData d = makeResourceData(shape.schema, shape.type, &res.timeouts, prior, planned, isCreate);
  exposeConfigured(d, config);
  const CrudFunc& fn = isCreate ? res.create : res.update;
  if (fn) r.diagnostics = run(fn, root, d, meta);
  if (d.id().empty()) {
    // No identifier: nothing was created, or the object is gone.
    r.newState = Value::null(shape.type);
    return r;
  }
  if (!isCreate && r.diagnostics.hasError()) {
    r.newState = finalState(shape, afterFailedUpdate(prior, d), prior);
    return r;
  }
  r.newState = finalState(shape, d.impl().current, planned);
  return r;
}

ReadResult readState(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                     const Value& state, const std::string& privateData) {
  ReadResult r;
  r.privateData = privateData;
  r.newState = state;
  const Resource& res = *shape.resource;
  if (state.isNull() || !res.read) return r;
  ResourceData d = makeResourceData(shape.schema, shape.type, &res.timeouts, state, state, false);
  r.diagnostics = run(res.read, root, d, meta);
  if (d.id().empty()) {
    r.newState = Value::null(shape.type);
    return r;
  }
  // Nothing was planned for a read: what the entry wrote is the state.
  r.newState = finalState(shape, d.impl().current, Value::null(shape.type));
  return r;
}

ImportResult importState(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                         const std::string& typeName, const std::string& id) {
  ImportResult r;
  const Resource& res = *shape.resource;
  if (!res.importPassthrough && !res.importer) {
    r.diagnostics.addError(fmt::format("resource {} doesn't support import", typeName));
    return r;
  }
  Value state = Value::objectOf(shape.type, {{shape::kIdKey, Value::string(id)}});
  if (res.importer) {
    ResourceData d = makeResourceData(shape.schema, shape.type, &res.timeouts, state, state, false);
    auto imported = res.importer(root, d, meta);
    if (!imported) r.diagnostics.addError(imported.error().message());
    r.diagnostics.append(unknownKeyDiagnostics(d));
    if (r.diagnostics.hasError()) return r;
    state = shape::withoutWriteOnly(shape::unknownsToNull(d.impl().current), shape.schema);
  }
  r.imported.push_back({typeName, shape::emptyBlocks(state, shape.schema),
                        encodePrivate(res.timeouts, {}, res.schemaVersion, true)});
  return r;
}

ReadDataResult readData(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                        const Value& config) {
  ReadDataResult r;
  const Resource& res = *shape.resource;
  Value current = shape::withDefaults(config, shape.type, shape.schema);
  ResourceData d =
      makeResourceData(shape.schema, shape.type, &res.timeouts, Value::null(shape.type), current, false);
  if (res.read) r.diagnostics = run(res.read, root, d, meta);
  r.state = finalState(shape, d.impl().current, Value::null(shape.type));
  return r;
}

}  // namespace tf
