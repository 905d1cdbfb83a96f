// The routes most collections answer alike: reading the acting account's objects, and
// locking or unlocking one, each answer showing the object as the collection renders it.
#pragma once

#include <string_view>

#include "sim/router.h"

namespace sim {

// How a collection shows one of its stored objects in an answer.
using Render = Json (*)(Call&, const Json&);

// GET /1.0/<collection> and GET /1.0/<collection>/{id}; 404 naming `resourceType` for an
// object the account does not own.
void addReadRoutes(Router& r, std::string_view collection, std::string_view resourceType, Render render);

// PUT /1.0/<collection>/{id}/lock_resource and .../unlock_resource set "locked", whatever the
// status; 404 as for a read.
void addLockRoutes(Router& r, std::string_view collection, std::string_view resourceType, Render render);

}  // namespace sim
