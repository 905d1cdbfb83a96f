/*
 * Fills a router with the catalogue's routes, one group after another.
 */
#include "sim/collections/identity.h"
#include "sim/collections/registry.h"

namespace sim {

void registerCatalogueCollections(Router& router) {
  addConfigMapRoutes(router);
  addImageRoutes(router);
  addServerTypeAndZoneRoutes(router);
}

}  // namespace sim
