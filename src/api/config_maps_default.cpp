/*
 * Implements config map requests as methods that fetch their client from core() and pass it, with
 * a path under config_maps, to the request helpers. A failure in a helper comes back unchanged in
 * the Result.
 */
#include "api/config_maps_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(ConfigMap)
KX_RECORD_INSTANTIATE(ConfigMapOptions)

static constexpr std::string_view kConfigMapCollection = "config_maps";

kx::Result<std::vector<api::ConfigMap>> ConfigMapOperations::ConfigMaps(const kx::Context& ctx) const {
  // Names the element type; the helper makes the list.
  return apiGetCollection<api::ConfigMap>(ctx, core(), kConfigMapCollection);
}

kx::Result<api::ConfigMap> ConfigMapOperations::ConfigMap(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::ConfigMap>(ctx, core(), joinPath({kConfigMapCollection, id}));
}

kx::Result<api::ConfigMap> ConfigMapOperations::CreateConfigMap(const kx::Context& ctx,
                                                                const api::ConfigMapOptions& options) const {
  return apiPost<api::ConfigMap>(ctx, core(), kConfigMapCollection, options);
}

// The id goes into the path from options.ID, so cfg-1 is updated by PUT config_maps/cfg-1; the
// body carries the other options.
kx::Result<api::ConfigMap> ConfigMapOperations::UpdateConfigMap(const kx::Context& ctx,
                                                                const api::ConfigMapOptions& options) const {
  return apiPut<api::ConfigMap>(ctx, core(), joinPath({kConfigMapCollection, options.ID}), options);
}

// A delete also yields a ConfigMap, so its answer is decoded like that of a get.
kx::Result<api::ConfigMap> ConfigMapOperations::DestroyConfigMap(const kx::Context& ctx,
                                                                 std::string_view id) const {
  return apiDelete<api::ConfigMap>(ctx, core(), joinPath({kConfigMapCollection, id}));
}

}  // namespace api
