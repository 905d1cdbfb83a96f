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

struct ConfigMap : ResourceRef {
  std::string ID{};
  std::string Name{};
  // A default-constructed json is null, not {}; check is_object() before reading keys, as at()
  // throws on null.
  nlohmann::json Data;  // an object, or null when the answer has none
};

// The keys inside Data are free-form: the description stops at data.
constexpr auto describe(std::type_identity<ConfigMap>) {
  return record("ConfigMap", embed<ResourceRef>("ResourceRef"), field("ID", "id", &ConfigMap::ID),
                field("Name", "name", &ConfigMap::Name), field("Data", "data", &ConfigMap::Data));
}
KX_RECORD_EXTERN(ConfigMap)

struct ConfigMapOptions {
  // Chooses the path of an update and is kept out of the body.
  std::string ID{};
  // Unset means the name is not mentioned in the request; a set empty string is.
  std::optional<std::string> Name{};
  // Two kinds of nothing exist here: an unset optional leaves data out, while a json null held in
  // it counts as set.
  std::optional<nlohmann::json> Data{};  // a present empty object is sent as {}
};

// Name app with Data {} gives {"name":"app","data":{}}; Name alone gives {"name":"app"}.
constexpr auto describe(std::type_identity<ConfigMapOptions>) {
  using O = ConfigMapOptions;
  return record("ConfigMapOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(), field("Data", "data", &O::Data).whenSet());
}
KX_RECORD_EXTERN(ConfigMapOptions)

[[nodiscard]] kx::Result<std::vector<api::ConfigMap>> listConfigMaps(const Client& client,
                                                                     const kx::Context& ctx);
[[nodiscard]] kx::Result<api::ConfigMap> getConfigMap(const Client& client, const kx::Context& ctx,
                                                      std::string_view id);
[[nodiscard]] kx::Result<api::ConfigMap> createConfigMap(const Client& client, const kx::Context& ctx,
                                                         const api::ConfigMapOptions& options);
// Takes no separate id: the caller has to fill options.ID first.
[[nodiscard]] kx::Result<api::ConfigMap> updateConfigMap(const Client& client, const kx::Context& ctx,
                                                         const api::ConfigMapOptions& options);
[[nodiscard]] kx::Result<api::ConfigMap> destroyConfigMap(const Client& client, const kx::Context& ctx,
                                                          std::string_view id);

}  // namespace api
