/*
 * Builds attribute declarations shared by several resources and writes the snapshot schedule
 * fields in one format.
 */
#include "kestrane/shared_attributes.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "kestrane/name_forms.h"
#include "kestrane/patterns.h"

namespace kestrane {

tf::attr::Builder lockedAttribute(std::string description) {
  return tf::attr::boolean(std::move(description)).optional().defaultValue(tf::Value::boolean(false));
}

tf::attr::Builder zoneAttribute(std::string description) {
  // Optional together with computed lets the cloud's choice stand when the configuration names no
  // zone, instead of showing as a change.
  return tf::attr::string(std::move(description))
      .optional()
      .computed()
      .forceNew()
      .validate(matchesPattern(zoneRegexp))
      .diffSuppressWithMeta(sameZone());
}

void setSnapshotScheduleAttributes(tf::AttributeWriter& w, const std::string& retention,
                                   const std::string& schedule, const std::optional<api::Time>& nextAt) {
  w.set("snapshots_retention", retention);
  w.set("snapshots_schedule", schedule);
  // Flooring drops the fraction, which %S would otherwise print: 10:15:30.9 becomes 10:15:30Z.
  w.set("snapshots_schedule_next_at",
        nextAt ? fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(*nextAt))
               : std::string());
}

}  // namespace kestrane
