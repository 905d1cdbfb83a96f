// The state behind a ResourceData: the values of one operation and the schema they follow.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "tf/diagnostics.h"
#include "tf/resource_data.h"
#include "tf/schema.h"
#include "tf/value.h"

namespace tf {

struct ResourceData::Impl {
  const SchemaMap* schema = nullptr;           // for resources, includes `id`
  const ResourceTimeouts* timeouts = nullptr;  // null: no declared time-outs
  Type type;                                   // object type of the values
  Value prior;                                 // prior state; null when there is none
  Value current;                               // what getters read and set() writes
  bool isNew = false;
  std::map<std::string, std::string> connInfo;
  // Configured values of primitive attributes with a state function: entries read what the
  // configuration says (the text, not its digest) until they write the attribute.
  std::map<std::string, Value> configured;
  std::set<std::string> written;  // top-level attributes the entry wrote (`id` included)
  std::string terraformVersion;   // the CLI's, in the provider's configure call
  // Keys read that the schema does not declare, with why; shared by copies of the view.
  std::map<std::string, std::string> unknownKeys;
};

// One error diagnostic per unknown key the operation read (see UnknownKeyHandler).
Diagnostics unknownKeyDiagnostics(const ResourceData& d);

// `current` starts as the given value (a null one becomes an object of null attributes).
ResourceData makeResourceData(const SchemaMap& schema, const Type& type, const ResourceTimeouts* timeouts,
                              Value prior, Value current, bool isNew);

// The plan holds digests of state-function attributes and nulls for write-only ones; the
// entries need the configured values.
void exposeConfigured(ResourceData& d, const Value& config);

}  // namespace tf
