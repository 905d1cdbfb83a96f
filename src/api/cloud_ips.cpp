#include "api/cloud_ips.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(PortTranslator)
KX_RECORD_INSTANTIATE(CloudIP)
KX_RECORD_INSTANTIATE(CloudIPOptions)
KX_RECORD_INSTANTIATE(CloudIPAttachment)

static constexpr std::string_view kCloudIPCollection = "cloud_ips";

kx::Result<std::vector<api::CloudIP>> CloudIPOperations::CloudIPs(const kx::Context& ctx) const {
  return apiGetCollection<api::CloudIP>(ctx, core(), kCloudIPCollection);
}

kx::Result<api::CloudIP> CloudIPOperations::CloudIP(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::CloudIP>(ctx, core(), joinPath({kCloudIPCollection, id}));
}

kx::Result<api::CloudIP> CloudIPOperations::CreateCloudIP(const kx::Context& ctx,
                                                          const api::CloudIPOptions& options) const {
  return apiPost<api::CloudIP>(ctx, core(), kCloudIPCollection, options);
}

kx::Result<api::CloudIP> CloudIPOperations::UpdateCloudIP(const kx::Context& ctx,
                                                          const api::CloudIPOptions& options) const {
  return apiPut<api::CloudIP>(ctx, core(), joinPath({kCloudIPCollection, options.ID}), options);
}

kx::Result<api::CloudIP> CloudIPOperations::DestroyCloudIP(const kx::Context& ctx,
                                                           std::string_view id) const {
  return apiDelete<api::CloudIP>(ctx, core(), joinPath({kCloudIPCollection, id}));
}

kx::Result<api::CloudIP> CloudIPOperations::MapCloudIP(const kx::Context& ctx, std::string_view id,
                                                       const api::CloudIPAttachment& attachment) const {
  return apiPost<api::CloudIP>(ctx, core(), joinPath({kCloudIPCollection, id, "map"}), attachment);
}

kx::Result<api::CloudIP> CloudIPOperations::UnMapCloudIP(const kx::Context& ctx, std::string_view id) const {
  return apiPost<api::CloudIP>(ctx, core(), joinPath({kCloudIPCollection, id, "unmap"}));
}

}  // namespace api
