/*
 * Adds the routes for accounts, users, API clients and collaborations to one router.
 */
#include "sim/collections/identity.h"
#include "sim/collections/registry.h"

namespace sim {

void registerIdentityCollections(Router& router) {
  addAccountRoutes(router);
  addUserRoutes(router);
  addApiClientRoutes(router);
  addCollaborationRoutes(router);
}

}  // namespace sim
