/*
 * Lists database server types and fetches one by id, forwarding both calls to a constant
 * Collection and returning its Result unchanged.
 */
#include "api/database_types.h"

#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(DatabaseServerType)

namespace {

// The API's name for the collection is database_types, although the record is called
// DatabaseServerType.
constexpr Collection<api::DatabaseServerType> databaseTypes{"database_types"};

}  // namespace

kx::Result<std::vector<api::DatabaseServerType>> listDatabaseServerTypes(const Client& client,
                                                                         const kx::Context& ctx) {
  return databaseTypes.list(client, ctx);
}

kx::Result<api::DatabaseServerType> getDatabaseServerType(const Client& client, const kx::Context& ctx,
                                                          std::string_view id) {
  return databaseTypes.get(client, ctx, id);
}

}  // namespace api
