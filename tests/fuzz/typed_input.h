// Inputs that name the resource type whose values they hold: "<type name>\n<payload>". One
// corpus then covers every schema the provider serves, and its files stay readable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tf/provider_server.h"
#include "tf/value.h"

namespace fuzz {

// The provider as the protocol layer serves it, built before afl's fork server starts.
tf::ProviderServer& providerServer();

struct TypedInput {
  std::string typeName;
  std::int64_t schemaVersion = 0;
  tf::Type type;  // the type the protocol layer decodes this resource's values with
  std::string_view payload;
};

// Nothing when the first line names no resource type.
std::optional<TypedInput> splitTypedInput(std::string_view data);

}  // namespace fuzz
