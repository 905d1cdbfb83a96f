// Routes of the compute collections: servers, volumes, server groups, interfaces.
#include "sim/collections/compute_support.h"
#include "sim/collections/registry.h"

namespace sim {

void registerComputeCollections(Router& router) {
  addServerRoutes(router);
  addVolumeRoutes(router);
  addServerGroupRoutes(router);
  addInterfaceRoutes(router);
}

}  // namespace sim
