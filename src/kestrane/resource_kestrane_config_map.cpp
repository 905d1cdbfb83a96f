#include <chrono>

#include "kestrane/resources.h"

namespace kestrane {

tf::Resource resourceKestraneConfigMap() {
  using namespace std::chrono_literals;
  tf::Resource r;
  r.description = "Provides a Kestrane Config Map resource";
  r.importPassthrough = true;
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  tf::Attribute data;
  data.type = tf::ValueType::Map;
  data.required = true;
  data.description = "keys/values making up the ConfigMap";
  data.elem = std::make_shared<tf::Attribute>();
  data.elem->type = tf::ValueType::String;
  r.schema["data"] = data;

  tf::Attribute name;
  name.type = tf::ValueType::String;
  name.optional = true;
  name.description = "User editable label";
  r.schema["name"] = name;
  return r;
}

}  // namespace kestrane
