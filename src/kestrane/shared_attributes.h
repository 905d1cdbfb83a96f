// Attributes that several resources declare alike, each declared once here; every
// resource keeps its own description.
#pragma once

#include <string>

#include "tf/schema_builder.h"

namespace kestrane {

// The lock of a resource the cloud can lock against deletion: off unless configured.
tf::attr::Builder lockedAttribute(std::string description);

// The zone an object is placed in, by identifier or handle: chosen by the cloud unless
// configured, and a different zone replaces the object.
tf::attr::Builder zoneAttribute(std::string description);

}  // namespace kestrane
