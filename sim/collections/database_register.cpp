// Routes of the database collections: database servers, snapshots and types.
#include "sim/collections/compute_support.h"
#include "sim/collections/registry.h"

namespace sim {

void registerDatabaseCollections(Router& router) {
  addDatabaseServerRoutes(router);
  addDatabaseSnapshotRoutes(router);
  addDatabaseTypeRoutes(router);
}

}  // namespace sim
