/*
 * Looks up one snapshot among those listed by the API and writes it into the data source's state.
 * The read built in dataSourceKestraneDatabaseSnapshot gets a predicate from
 * findDatabaseSnapshotFunc, runs it over the whole list and hands the one chosen record to the
 * attribute setter. Several matches are an error unless `most_recent` is true, in which case the
 * newest by creation time is taken.
 */
#include "kestrane/datasources/database_snapshot.h"

#include <cstdint>

#include "api/database_snapshots.h"
#include "kestrane/datasource_lookup.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

// Name and description are searched; an engine or version, when given, must be the
// snapshot's own, so a restore never gets another engine than the one asked for.
std::pair<Predicate<api::DatabaseSnapshot>, tf::Diagnostics> findDatabaseSnapshotFunc(
    const tf::ResourceData& d) {
  auto [byLabels, diags] = findByNameAndDescription<api::DatabaseSnapshot>(d);
  const std::string engine = d.getString("database_engine"), version = d.getString("database_version");
  // An empty argument accepts every snapshot; otherwise the texts must be equal, not merely
  // contained. With engine "mysql" and no version, each mysql snapshot passes; with version "8.0",
  // one that reports "8.0.32" does not.
  auto exact = [](const std::string& wanted, const std::string& actual) {
    return wanted.empty() || wanted == actual;
  };
  return {[byLabels, engine, version, exact](const api::DatabaseSnapshot& s) {
            return byLabels(s) && exact(engine, s.DatabaseEngine) && exact(version, s.DatabaseVersion);
          },
          std::move(diags)};
}

// Overwrites the search arguments too: a `name` given as the expression "^prod-" is replaced by
// the full name of the snapshot found.
tf::Diagnostics dataSourceKestraneDatabaseSnapshotsImageAttributes(tf::ResourceData& d,
                                                                   const api::DatabaseSnapshot& s) {
  d.setId(s.ID);
  tf::AttributeWriter w(d);
  w.set("name", s.Name);
  w.set("description", s.Description);
  w.set("status", api::databasesnapshotstatus::String(s.Status));
  w.set("database_engine", s.DatabaseEngine);
  w.set("database_version", s.DatabaseVersion);
  w.set("size", std::int64_t{s.Size});
  w.set("created_at", creationTimeText(s.CreatedAt));
  w.set("locked", s.Locked);
  return std::move(w).diagnostics();
}

}  // namespace

tf::Resource dataSourceKestraneDatabaseSnapshot() {
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Kestrane Database Snapshot";
  r.read = dataSourceKestraneRecentRead<api::DatabaseSnapshot>(
      &api::listDatabaseSnapshots, "Database Snapshot", dataSourceKestraneDatabaseSnapshotsImageAttributes,
      findDatabaseSnapshotFunc);
  // Attributes both optional and computed serve as search arguments and as results. `most_recent`
  // is the exception: the setter doesn't write it, and its default of false makes two matches end
  // in a diagnostic.
  r.schema = {
      {"created_at", attr::string("Time of resource creation (UTC)").computed()},
      {"database_engine", attr::string("The engine of the database used to create this snapshot")
                              .optional()
                              .computed()
                              .validate(tf::validation::StringInSlice({"mysql", "postgresql"}, false))},
      {"database_version", attr::string("The version of the database engine used to create this snapshot")
                               .optional()
                               .computed()
                               .validate(tf::validation::StringIsNotWhiteSpace())},
      {"description", attr::string("Editable user label").optional().computed()},
      {"locked", attr::boolean("True if snapshot is locked and cannot be deleted").computed()},
      {"most_recent", attr::boolean("Snapshot with the latest 'created_at' time")
                          .optional()
                          .defaultValue(tf::Value::boolean(false))},
      {"name", attr::string("Editable user label").optional().computed()},
      {"size", attr::integer("Size of database partition in megabytes").computed()},
      {"status", attr::string("Snapshot state").computed()},
  };
  return r;
}

}  // namespace kestrane
