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
  const Resource* resource = nullptr;
  SchemaMap schema;                      // the declared attributes plus `id`
  std::vector<std::string> timeoutKeys;  // declared operations; non-empty adds the timeouts block
  WireSchema wire;
  Type type;

  bool hasTimeouts() const { return !timeoutKeys.empty(); }
};

ResourceShape makeResourceShape(const Resource& resource, bool isDataSource);

}  // namespace tf
