/*
 * Describes the config map resource and connects it to the API through the generic create, read,
 * update and delete operations. On the way out, addUpdateableConfigMapOptions fills the API
 * options from the resource data; on the way back, setConfigMapAttributes writes the API's answer
 * into the state. The schema checks and normalizes each value as a JSON string.
 */
#include <fmt/format.h>

#include <chrono>

#include "api/client.h"
#include "api/config_maps.h"
#include "kestrane/assign.h"
#include "kestrane/generic_operations.h"
#include "kestrane/resources.h"
#include "kestrane/validators.h"

namespace kestrane {
namespace {

// The values travel as JSON strings; anything else the API hands back is kept as its
// JSON text so that it still shows up in the state.
std::map<std::string, std::string> configMapData(const nlohmann::json& data) {
  // A document {"a":"x","b":5} gives a = x and b = 5 as text. Strings are taken out directly
  // because dump() would add quotes around them. Anything but an object, null included, gives an
  // empty map.
  std::map<std::string, std::string> out;
  if (!data.is_object()) return out;
  for (const auto& [k, v] : data.items()) out[k] = v.is_string() ? v.get<std::string>() : v.dump();
  return out;
}

tf::Diagnostics setConfigMapAttributes(tf::ResourceData& d, const api::ConfigMap& cm) {
  // A failed set is recorded and the next attribute is still tried, so one call can report several
  // errors.
  tf::Diagnostics diags;
  d.setId(cm.ID);
  if (auto s = d.set("name", cm.Name); !s) diags.addError(fmt::format("unexpected: {}", s.error().message()));
  if (auto s = d.set("data", configMapData(cm.Data)); !s)
    diags.addError(fmt::format("unexpected: {}", s.error().message()));
  return diags;
}

tf::Diagnostics addUpdateableConfigMapOptions(const tf::ResourceData& d, api::ConfigMapOptions& opts) {
  assignString(d, opts.Name, "name");
  assignMap(d, opts.Data, "data");
  return {};
}

// Starts the update options with the ID alone; the name and data come from
// addUpdateableConfigMapOptions.
api::ConfigMapOptions configMapFromID(const std::string& id) { return api::ConfigMapOptions{.ID = id}; }

// Built once when the provider is loaded.
const tf::CrudFunc configMapCreate = resourceKestraneCreate<api::ConfigMap, api::ConfigMapOptions>(
    &api::createConfigMap, "Config Map", addUpdateableConfigMapOptions, setConfigMapAttributes);
const tf::CrudFunc configMapRead =
    resourceKestraneRead<api::ConfigMap>(&api::getConfigMap, "Config Map", setConfigMapAttributes);
const tf::CrudFunc configMapUpdate = resourceKestraneUpdate<api::ConfigMap, api::ConfigMapOptions>(
    &api::updateConfigMap, "Config Map", configMapFromID, addUpdateableConfigMapOptions,
    setConfigMapAttributes);
const tf::CrudFunc configMapDelete =
    resourceKestraneDelete<api::ConfigMap>(&api::destroyConfigMap, "Config Map");

}  // namespace

tf::Resource resourceKestraneConfigMap() {
  using namespace std::chrono_literals;
  tf::Resource r;
  r.description = "Provides a Kestrane Config Map resource";
  r.create = configMapCreate;
  r.read = configMapRead;
  r.update = configMapUpdate;
  r.remove = configMapDelete;
  r.importPassthrough = true;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  tf::Attribute data;
  data.type = tf::ValueType::Map;
  data.required = true;
  data.description = "keys/values making up the ConfigMap";
  // The element attribute must exist before the lines below fill it in; its rules apply to each
  // value of the map, not to the map itself.
  data.elem = std::make_shared<tf::Attribute>();
  data.elem->type = tf::ValueType::String;
  data.elem->validate = validateJSONObject;
  data.elem->diffSuppress = diffSuppressJSONObject;
  data.elem->stateFunc = [](const tf::Value& v) {
    // The type, null and known checks come before asString(), so only a real string is normalized;
    // any other value is stored as an empty string.
    return v.type() == tf::Type::string() && !v.isNull() && v.isKnown() ? normalizeJSONString(v.asString())
                                                                        : std::string();
  };
  r.schema["data"] = data;

  tf::Attribute name;
  name.type = tf::ValueType::String;
  name.optional = true;
  name.description = "User editable label";
  r.schema["name"] = name;
  return r;
}

}  // namespace kestrane
