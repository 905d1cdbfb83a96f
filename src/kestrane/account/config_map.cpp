/*
 * Assembles the config map resource from the shared generic operations, with callbacks that
 * translate between Terraform's attributes and the API's record. The data attribute is a map of
 * texts on Terraform's side and JSON on the API's side, so it is converted in both directions.
 * Create, read and update all write the state through the same callback.
 */
#include "kestrane/account/config_map.h"

#include <chrono>

#include "api/config_maps.h"
#include "common/json_text.h"
#include "kestrane/assign.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "kestrane/validators.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::ConfigMap, api::ConfigMapOptions)
KX_SAME_NAME_CHECK_EXTERN(api::ConfigMap, api::ConfigMapOptions)

namespace {

tf::Diagnostics setConfigMapAttributes(tf::ResourceData& d, const api::ConfigMap& cm) {
  d.setId(cm.ID);
  tf::AttributeWriter w(d);
  w.set("name", cm.Name);
  // The values travel as JSON strings; anything else the API hands back is kept as its JSON
  // text so that it still shows up in the state.
  w.set("data", kx::jsonMemberTexts(cm.Data));
  return std::move(w).diagnostics();
}

tf::Diagnostics addUpdateableConfigMapOptions(const tf::ResourceData& d, api::ConfigMapOptions& opts) {
  assignString(d, opts.Name, "name");
  assignMap(d, opts.Data, "data");
  return {};
}

// The identifier alone tells an update which map to change; name and data stay unset unless they
// have changed.
api::ConfigMapOptions configMapFromID(const std::string& id) { return api::ConfigMapOptions{.ID = id}; }

// Only a known, non-null string may reach asString, so the tests come first; a value of another
// type, a null or a not yet known one gives the empty text.
std::string normalizedJSONState(const tf::Value& v) {
  return v.type() == tf::Type::string() && !v.isNull() && v.isKnown() ? normalizeJSONString(v.asString())
                                                                      : std::string();
}

}  // namespace

tf::Resource resourceKestraneConfigMap() {
  using namespace std::chrono_literals;
  tf::Resource r;
  r.description = "Provides a Kestrane Config Map resource";
  r.create = resourceKestraneCreate<api::ConfigMap, api::ConfigMapOptions>(
      &api::createConfigMap, "Config Map", addUpdateableConfigMapOptions, setConfigMapAttributes,
      sameName<api::ConfigMap, api::ConfigMapOptions>(std::string(configMapTypeName), &api::listConfigMaps));
  r.read = resourceKestraneRead<api::ConfigMap>(&api::getConfigMap, "Config Map", setConfigMapAttributes);
  r.update = resourceKestraneUpdate<api::ConfigMap, api::ConfigMapOptions>(
      &api::updateConfigMap, "Config Map", configMapFromID, addUpdateableConfigMapOptions,
      setConfigMapAttributes);
  r.remove = resourceKestraneDelete<api::ConfigMap>(&api::destroyConfigMap, "Config Map");
  r.importer = importMatching(configMapRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;
  // The hooks on data depend on each other: the state function stores normalized text, which can
  // differ from what the configuration says, and the diff hook decides whether such a difference
  // counts as a change.
  r.schema = {
      {"data", tf::attr::stringMap("keys/values making up the ConfigMap")
                   .required()
                   .validate(validateJSONObject)
                   .diffSuppress(diffSuppressJSONObject)
                   .stateFunc(normalizedJSONState)},
      {"name", tf::attr::string("User editable label").optional()},
  };
  return r;
}

}  // namespace kestrane
