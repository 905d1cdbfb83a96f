#include "kestrane/shared_attributes.h"

#include "kestrane/name_forms.h"
#include "kestrane/patterns.h"

namespace kestrane {

tf::attr::Builder lockedAttribute(std::string description) {
  return tf::attr::boolean(std::move(description)).optional().defaultValue(tf::Value::boolean(false));
}

tf::attr::Builder zoneAttribute(std::string description) {
  return tf::attr::string(std::move(description))
      .optional()
      .computed()
      .forceNew()
      .validate(matchesPattern(zoneRegexp))
      .diffSuppressWithMeta(sameZone());
}

}  // namespace kestrane
