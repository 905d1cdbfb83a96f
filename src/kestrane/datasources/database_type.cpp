/*
 * Finds one database server type by name and description and copies its properties into state. The
 * finder only forwards to the shared label search, and the generic read lists the types, filters
 * them and calls the attribute setter. It must end with exactly one match: none or several stop
 * the read with a diagnostic, as there is no `most_recent` argument here to choose between them.
 */
#include "kestrane/datasources/database_type.h"

#include <cstdint>

#include "api/database_types.h"
#include "kestrane/datasource_lookup.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

std::pair<Predicate<api::DatabaseServerType>, tf::Diagnostics> findDatabaseServerTypeFunc(
    const tf::ResourceData& d) {
  return findByNameAndDescription<api::DatabaseServerType>(d);
}

// Runs only after a single match is certain, so a failed look-up sets neither the id nor an
// attribute.
tf::Diagnostics dataSourceKestraneDatabaseTypesAttributes(tf::ResourceData& d,
                                                          const api::DatabaseServerType& t) {
  d.setId(t.ID);
  tf::AttributeWriter w(d);
  w.set("name", t.Name);
  w.set("description", t.Description);
  w.set("default", t.Default);
  // Brace initialisation lets the compiler reject a source type that could not fit in 64 signed
  // bits.
  w.set("disk_size", std::int64_t{t.DiskSize});
  w.set("ram", std::int64_t{t.RAM});
  return std::move(w).diagnostics();
}

}  // namespace

tf::Resource dataSourceKestraneDatabaseType() {
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Kestrane Dabrel Database Type";
  r.read = dataSourceKestraneRead<api::DatabaseServerType>(&api::listDatabaseServerTypes, "Database Type",
                                                           dataSourceKestraneDatabaseTypesAttributes,
                                                           findDatabaseServerTypeFunc);
  r.schema = {
      {"default", attr::boolean("Is this the default database type").computed()},
      {"description", attr::string("Description of this database type").optional().computed()},
      {"disk_size", attr::integer("Disk size in megabytes").computed()},
      {"name", attr::string("Name of this database type").optional().computed()},
      {"ram", attr::integer("RAM size in megabytes").computed()},
  };
  return r;
}

}  // namespace kestrane
