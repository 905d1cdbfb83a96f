// Write-only twins of the secrets users supply: `<name>_wo` carries the value and is never
// stored; `<name>_wo_version` is stored, and changing it sends the value again.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "tf/resource_data.h"
#include "tf/schema.h"

namespace kestrane {

// Adds `<plain>_wo` (described as `description`, sensitive, conflicting with `conflicts`) and
// `<plain>_wo_version` to the schema.
void addWriteOnlyTwin(tf::SchemaMap& schema, const std::string& plain, const std::string& description,
                      std::initializer_list<std::string> conflicts);

// What a create sends: the plain attribute's value when set, else its twin's.
std::string configuredSecret(const tf::ResourceData& d, std::string_view plain);

// What a create or update sends: at create, the value set, if any; at update, the twin's value
// when its version changed and it is set, else the plain attribute's when that changed (a
// removal sends the empty text); nothing otherwise.
std::optional<std::string> changedSecret(const tf::ResourceData& d, std::string_view plain);

}  // namespace kestrane
