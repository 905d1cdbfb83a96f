/*
 * Offers the five basic operations on config maps, each a single call to the Collection verb of
 * the same kind with the path config_maps.
 */
#include "api/config_maps.h"

#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(ConfigMap)
KX_RECORD_INSTANTIATE(ConfigMapOptions)

namespace {

constexpr Collection<api::ConfigMap> configMaps{"config_maps"};

}  // namespace

kx::Result<std::vector<api::ConfigMap>> listConfigMaps(const Client& client, const kx::Context& ctx) {
  return configMaps.list(client, ctx);
}

kx::Result<api::ConfigMap> getConfigMap(const Client& client, const kx::Context& ctx, std::string_view id) {
  return configMaps.get(client, ctx, id);
}

// The new map's id is read from the answer, not from options.ID.
kx::Result<api::ConfigMap> createConfigMap(const Client& client, const kx::Context& ctx,
                                           const api::ConfigMapOptions& options) {
  return configMaps.create(client, ctx, options);
}

// options.ID picks the map: cfg-1 gives PUT config_maps/cfg-1, with Name and Data in the body
// where set.
kx::Result<api::ConfigMap> updateConfigMap(const Client& client, const kx::Context& ctx,
                                           const api::ConfigMapOptions& options) {
  return configMaps.update(client, ctx, options);
}

kx::Result<api::ConfigMap> destroyConfigMap(const Client& client, const kx::Context& ctx,
                                            std::string_view id) {
  return configMaps.destroy(client, ctx, id);
}

}  // namespace api
