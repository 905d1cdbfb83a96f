// The framework's own check of a declared resource or data source: what the framework
// would otherwise accept and then misread at run time (a misspelt conflict, a default its
// validator refuses, an attribute neither configurable nor computed). Run by tests over
// every declaration; each problem is one line naming the attribute.
#pragma once

#include <string>
#include <vector>

#include "tf/schema.h"

namespace tf {

[[nodiscard]] std::vector<std::string> schemaProblems(const Resource& resource, bool isDataSource);
// A schema without entries: the provider's settings, an ephemeral resource's.
[[nodiscard]] std::vector<std::string> attributeProblems(const SchemaMap& schema);

}  // namespace tf
