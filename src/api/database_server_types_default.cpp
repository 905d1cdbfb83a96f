/*
 * Reads the catalogue of database server types, either whole or one by id, through GET helpers
 * that are handed core().
 */
#include "api/database_server_types_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(DatabaseServerType)

static constexpr std::string_view kDatabaseServerTypeCollection = "database_types";

kx::Result<std::vector<api::DatabaseServerType>> DatabaseServerTypeOperations::DatabaseServerTypes(
    const kx::Context& ctx) const {
  return apiGetCollection<api::DatabaseServerType>(ctx, core(), kDatabaseServerTypeCollection);
}

kx::Result<api::DatabaseServerType> DatabaseServerTypeOperations::DatabaseServerType(
    const kx::Context& ctx, std::string_view id) const {
  // The collection is called database_types, not after the record; id becomes the segment after
  // it.
  return apiGet<api::DatabaseServerType>(ctx, core(), joinPath({kDatabaseServerTypeCollection, id}));
}

}  // namespace api
