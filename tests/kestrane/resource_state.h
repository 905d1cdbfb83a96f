// Attribute maps as the resource tests write configurations and states, and the state an
// entry leaves in a resource's data.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "tf/resource_data.h"
#include "tf/schema.h"
#include "tf/value.h"

namespace kestrane::testing {

using State = std::map<std::string, tf::Value>;

// `m` with one attribute set (or replaced).
inline State with(State m, const std::string& key, tf::Value v) {
  m[key] = std::move(v);
  return m;
}

// Every attribute of the resource's schema as `d` holds it, and the identifier: what the
// next operation gets as its prior state.
inline State stateOf(const tf::Resource& resource, const tf::ResourceData& d) {
  State state;
  for (const auto& [k, _] : resource.schema) state[k] = d.get(k);
  state["id"] = tf::Value::string(d.id());
  return state;
}

}  // namespace kestrane::testing
