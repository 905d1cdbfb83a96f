// Attributes that several resources declare or write alike, each done once here; every
// resource keeps its own description.
#pragma once

#include <optional>
#include <string>

#include "api/time.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {

// The lock of a resource the cloud can lock against deletion: off unless configured.
tf::attr::Builder lockedAttribute(std::string description);

// The zone an object is placed in, by identifier or handle: chosen by the cloud unless
// configured, and a different zone replaces the object.
tf::attr::Builder zoneAttribute(std::string description);

// The snapshot schedule of a server or database server: retention, cron pattern and the
// next run in whole seconds UTC ("" when none is scheduled).
void setSnapshotScheduleAttributes(tf::AttributeWriter& w, const std::string& retention,
                                   const std::string& schedule, const std::optional<api::Time>& nextAt);

}  // namespace kestrane
