// The two keys that begin every API object.
#pragma once

#include <string>

#include "api/record.h"

namespace api {

struct ResourceRef {
  std::string URL;
  std::string ResourceType;
};

constexpr auto describe(std::type_identity<ResourceRef>) {
  return record("ResourceRef", field("URL", "url", &ResourceRef::URL),
                field("ResourceType", "resource_type", &ResourceRef::ResourceType));
}

}  // namespace api
