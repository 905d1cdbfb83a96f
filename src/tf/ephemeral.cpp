// Ephemeral resources: open builds the result from the configuration the way a data-source
// read does; renew and close only pass the lease through. Each runs under the framework's
// default time-out, as nothing declares another.
#include "tf/resource_data_impl.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {

OpenEphemeralResult openEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                                  const Value& config) {
  OpenEphemeralResult r;
  const EphemeralResource& res = *shape.ephemeral;
  Value current = shape::withDefaults(config, shape.type, shape.schema);
  ResourceData d =
      makeResourceData(shape.schema, shape.type, nullptr, Value::null(shape.type), current, true);
  if (res.open) {
    kx::Context ctx = root.withTimeout(kDefaultOperationTimeout);
    r.diagnostics = res.open(ctx, d, meta, r.lease);
    ctx.cancel();
    r.diagnostics.append(unknownKeyDiagnostics(d));
  }
  r.result = shape::emptyBlocks(shape::unknownsToNull(d.impl().current), shape.schema);
  return r;
}

RenewEphemeralResult renewEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                                    const std::string& privateData) {
  RenewEphemeralResult r;
  r.lease.privateData = privateData;
  if (!shape.ephemeral->renew) return r;
  kx::Context ctx = root.withTimeout(kDefaultOperationTimeout);
  r.diagnostics = shape.ephemeral->renew(ctx, meta, r.lease);
  ctx.cancel();
  return r;
}

Diagnostics closeEphemeral(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                           const std::string& privateData) {
  if (!shape.ephemeral->close) return {};
  kx::Context ctx = root.withTimeout(kDefaultOperationTimeout);
  Diagnostics diags = shape.ephemeral->close(ctx, meta, privateData);
  ctx.cancel();
  return diags;
}

}  // namespace tf
