// The registration functions of the collection files. The dispatcher calls each once
// at start-up; see sim/router.h for how a collection registers its routes.
#pragma once

#include "sim/router.h"

namespace sim {

// accounts, users, API clients, collaborations (sim/collections/identity_*.cpp)
void registerIdentityCollections(Router& router);
// config maps, images, server types, zones (sim/collections/catalogue_*.cpp)
void registerCatalogueCollections(Router& router);
// servers, volumes, server groups, interfaces (sim/collections/compute_*.cpp)
void registerComputeCollections(Router& router);
// cloud IPs, load balancers, firewall policies and rules (sim/collections/network_*.cpp)
void registerNetworkCollections(Router& router);
// database servers, snapshots, types (sim/collections/database_*.cpp)
void registerDatabaseCollections(Router& router);

}  // namespace sim
