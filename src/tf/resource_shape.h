// A declared resource as the framework serves it: its schema with the implicit `id`, the
// wire schema and the implied object type of its values.
#pragma once

#include <string>
#include <vector>

#include "tf/schema.h"
#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf {

struct ResourceShape {
  const Resource* resource = nullptr;            // null for an ephemeral resource
  const EphemeralResource* ephemeral = nullptr;  // set for an ephemeral resource
  SchemaMap schema;                              // the declared attributes plus `id`
  std::vector<std::string> timeoutKeys;          // declared operations; non-empty adds the timeouts block
  WireSchema wire;
  Type type;

  bool hasTimeouts() const { return !timeoutKeys.empty(); }
};

ResourceShape makeResourceShape(const Resource& resource, bool isDataSource);
// Its declared attributes only: an ephemeral resource has no `id` and no time-outs.
ResourceShape makeEphemeralShape(const EphemeralResource& resource);

}  // namespace tf
