// Config maps: named JSON documents.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Models a config map and declares the calls that list, read, create, update and destroy it.
// ConfigMap is the answer and ConfigMapOptions the request; a describe overload for each ties its
// members to JSON keys. ConfigMapOperations takes its connection state from core(), which a
// deriving class supplies.
struct ConfigMap : ResourceRef {
  std::string ID{};
  std::string Name{};
  nlohmann::json Data;  // an object, or null when the answer has none
};

constexpr auto describe(std::type_identity<ConfigMap>) {
  return record("ConfigMap", embed<ResourceRef>("ResourceRef"), field("ID", "id", &ConfigMap::ID),
                field("Name", "name", &ConfigMap::Name), field("Data", "data", &ConfigMap::Data));
}
KX_RECORD_EXTERN(ConfigMap)

struct ConfigMapOptions {
  // Tagged notSent() with an empty key in describe, so the id stays out of the JSON body.
  std::string ID{};
  std::optional<std::string> Name{};
  std::optional<nlohmann::json> Data{};  // a present empty object is sent as {}
};

constexpr auto describe(std::type_identity<ConfigMapOptions>) {
  using O = ConfigMapOptions;
  return record("ConfigMapOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(), field("Data", "data", &O::Data).whenSet());
}
KX_RECORD_EXTERN(ConfigMapOptions)

class ConfigMapOperations {
 public:
  virtual ~ConfigMapOperations() = default;

  kx::Result<std::vector<api::ConfigMap>> ConfigMaps(const kx::Context& ctx) const;
  // Inside this class the name ConfigMap means this method, so the record type has to be written
  // api::ConfigMap.
  kx::Result<api::ConfigMap> ConfigMap(const kx::Context& ctx, std::string_view id) const;
  kx::Result<api::ConfigMap> CreateConfigMap(const kx::Context& ctx,
                                             const api::ConfigMapOptions& options) const;
  kx::Result<api::ConfigMap> UpdateConfigMap(const kx::Context& ctx,
                                             const api::ConfigMapOptions& options) const;
  kx::Result<api::ConfigMap> DestroyConfigMap(const kx::Context& ctx, std::string_view id) const;

 protected:
  // Returned by reference, so the deriving class must keep the core alive while an operation runs.
  virtual const api::ClientCore& core() const = 0;
};

}  // namespace api

#include "api/records.h"
