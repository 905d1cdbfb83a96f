/*
 * Derives each shape in steps: declared schema, wire block from it, value type from that block.
 * The shape keeps a pointer to its declaration, which must outlive it.
 */
#include "tf/resource_shape.h"

#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {

ResourceShape makeResourceShape(const Resource& resource, bool isDataSource) {
  ResourceShape s;
  s.resource = &resource;
  s.schema = resource.schema;
  // A declared `id` is kept as it stands; otherwise one is added before the wire block is built.
  if (!s.schema.contains(shape::kIdKey)) {
    Attribute id;
    id.type = ValueType::String;
    id.optional = true;
    id.computed = true;
    s.schema.emplace(shape::kIdKey, id);
  }
  s.timeoutKeys = declaredTimeoutKeys(resource.timeouts);
  s.wire.version = resource.schemaVersion;
  s.wire.block = shape::wireBlock(s.schema, resource.description);
  if (s.hasTimeouts()) s.wire.block.blockTypes.push_back(timeoutsBlock(s.timeoutKeys));
  // Must follow the timeouts block, or the type would lack it.
  s.type = impliedType(s.wire.block);
  return s;
}

// Leaves `resource` null, so applyChange and readState, which dereference it, cannot take this
// shape.
ResourceShape makeEphemeralShape(const EphemeralResource& resource) {
  ResourceShape s;
  s.ephemeral = &resource;
  s.schema = resource.schema;
  s.wire.block = shape::wireBlock(s.schema, resource.description);
  s.type = impliedType(s.wire.block);
  return s;
}

WireSchema wireSchema(const Resource& resource, bool isDataSource) {
  return makeResourceShape(resource, isDataSource).wire;
}

WireSchema wireProviderSchema(const SchemaMap& schema) {
  WireSchema w;
  w.block = shape::wireBlock(schema, "");
  return w;
}

}  // namespace tf
