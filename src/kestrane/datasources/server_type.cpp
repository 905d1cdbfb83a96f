/*
 * Finds one server type by name or handle and writes its size and storage details into state. It
 * has its own finder because the shared one searches the description, whereas here the handle
 * takes that place. The generic read applies the finder to the full list and accepts exactly one
 * match.
 */
#include "kestrane/datasources/server_type.h"

#include <cstdint>

#include "api/server_types.h"
#include "kestrane/datasource_lookup.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

std::pair<Predicate<api::ServerType>, tf::Diagnostics> findServerTypeFunc(const tf::ResourceData& d) {
  tf::Diagnostics diags;
  // Both patterns add to the same diagnostics, so two bad expressions are reported together.
  auto name = SearchPattern::fromArgument(d, "name", diags);
  auto handle = SearchPattern::fromArgument(d, "handle", diags);
  // The handle is searched as an expression too: "2gb" also fits "2gb.ssd" and may give two
  // matches, while "^2gb$" fits only itself. Given both arguments, a type must satisfy both.
  return {
      [name, handle](const api::ServerType& t) { return name.matches(t.Name) && handle.matches(t.Handle); },
      std::move(diags)};
}

// Status and storage type are stored as their API texts, not as enumeration values.
tf::Diagnostics dataSourceKestraneServerTypesAttributes(tf::ResourceData& d, const api::ServerType& t) {
  d.setId(t.ID);
  tf::AttributeWriter w(d);
  w.set("name", t.Name);
  w.set("status", api::servertypestatus::String(t.Status));
  w.set("handle", t.Handle);
  w.set("cores", std::int64_t{t.Cores});
  w.set("ram", std::int64_t{t.RAM});
  w.set("disk_size", std::int64_t{t.DiskSize});
  w.set("storage_type", api::storagetype::String(t.StorageType));
  return std::move(w).diagnostics();
}

}  // namespace

tf::Resource dataSourceKestraneServerType() {
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Kestrane Server Type, the size of a server";
  r.read = dataSourceKestraneRead<api::ServerType>(
      &api::listServerTypes, "Server Type", dataSourceKestraneServerTypesAttributes, findServerTypeFunc);
  r.schema = {
      {"cores", attr::integer("Number of CPU Cores").computed()},
      {"disk_size", attr::integer("Disk size in megabytes").computed()},
      {"handle", attr::string("Unique handle for this server type").optional().computed()},
      {"name", attr::string("Name of this server type").optional().computed()},
      {"ram", attr::integer("RAM size in megabytes").computed()},
      {"status", attr::string("The state of this server type").computed()},
      {"storage_type", attr::string("If the server type uses local or network storage").computed()},
  };
  return r;
}

}  // namespace kestrane
