// The Coffra object store: the OpenStack Swift v1 account, container and object
// requests under /v1/<account>/, authenticated by X-Auth-Token with the tokens of the
// token endpoint. Containers are kept in the "containers" collection under the id
// "<account>/<container>".
#pragma once

#include <string_view>

#include "sim/router.h"

namespace sim {

void registerObjectStore(Router& router);

std::string containerKey(std::string_view account, std::string_view container);
// Adds an object to an existing container; false when the container does not exist.
bool storeObject(State& state, std::string_view account, std::string_view container, std::string_view name,
                 std::string_view content, std::string_view contentType, TimePoint now);

}  // namespace sim
