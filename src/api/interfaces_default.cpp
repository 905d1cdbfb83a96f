/*
 * Reads network interfaces over the API, either the whole collection or a single one by id, with
 * both paths built from one collection name and sent through core().
 */
#include "api/interfaces_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Interface)

static constexpr std::string_view kInterfaceCollection = "interfaces";

kx::Result<std::vector<api::Interface>> InterfaceOperations::Interfaces(const kx::Context& ctx) const {
  return apiGetCollection<api::Interface>(ctx, core(), kInterfaceCollection);
}

kx::Result<api::Interface> InterfaceOperations::Interface(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::Interface>(ctx, core(), joinPath({kInterfaceCollection, id}));
}

}  // namespace api
