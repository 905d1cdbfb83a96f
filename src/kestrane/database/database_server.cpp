/*
 * Defines the database server resource: its schema and the create, read, update and delete steps
 * behind it. Create sends the options once, keeps the ID and the one-time password, waits until
 * the server is active and then hands over to the lock step. Update resizes first if the type
 * changed, then sends the remaining fields through the shared update with lock handling. One
 * function copies an API record into the state and is given to the read, lock and update
 * operations, and one function fills the options that create and update have in common.
 */
#include "kestrane/database/database_server.h"

#include <fmt/format.h>

#include <chrono>

#include "api/database_servers.h"
#include "api/database_types.h"
#include "api/zones.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/assign.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/name_forms.h"
#include "kestrane/patterns.h"
#include "kestrane/shared_attributes.h"
#include "kestrane/status_refresh.h"
#include "kestrane/status_wait.h"
#include "kestrane/validators.h"
#include "tf/attribute_writer.h"
#include "tf/go_format.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::DatabaseServer, api::DatabaseServerOptions)

namespace {

using namespace std::chrono_literals;

constexpr std::string_view objectName = "Database Server";

// Go's %#v of a []string.
std::string goSyntaxList(const std::vector<std::string>& items) {
  std::string out = "[]string{";
  // The separator goes before each item but the first, so an empty list gives "[]string{}" and two
  // items a and b give []string{"a", "b"}.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + tf::goQuote(items[i]);
  return out + "}";
}

// A record without a nested type or zone leaves `database_type` or `zone` as it was.
tf::Diagnostics setDatabaseServerAttributes(tf::ResourceData& d, const api::DatabaseServer& s) {
  // Copies a server record into the state. `admin_password` is left out on purpose of its source:
  // only the answer to the create holds it, and writing it from a later record would lose the
  // stored value.
  d.setId(s.ID);
  tf::AttributeWriter w(d);
  w.set("name", s.Name);
  w.set("description", s.Description);
  w.set("status", api::databaseserverstatus::String(s.Status));
  w.set("locked", s.Locked);
  w.set("database_engine", s.DatabaseEngine);
  w.set("database_version", s.DatabaseVersion);
  if (s.DatabaseServerType) w.set("database_type", s.DatabaseServerType->ID);
  w.set("admin_username", s.AdminUsername);
  w.set("maintenance_weekday", static_cast<int64_t>(s.MaintenanceWeekday));
  w.set("maintenance_hour", static_cast<int64_t>(s.MaintenanceHour));
  setSnapshotScheduleAttributes(w, s.SnapshotsRetention, s.SnapshotsSchedule, s.SnapshotsScheduleNextAt);
  // The present `zone` text is passed in along with the record's zone, so this must run before
  // anything else overwrites that attribute.
  if (s.Zone) w.set("zone", zoneInFormOf(d.getString("zone"), *s.Zone));
  // The writer's collected errors are taken out first, and a failure to set `allow_access` is
  // added to them, so one bad attribute does not hide another.
  tf::Diagnostics diags = std::move(w).diagnostics();
  if (auto r = d.set("allow_access", s.AllowAccess); !r)
    diags.addError(fmt::format("error setting allow_access: {}", r.error().message()));
  return diags;
}

// `snapshots_schedule` is always sent: the API clears the schedule only when told.
tf::Diagnostics addUpdateableDatabaseServerOptions(const tf::ResourceData& d,
                                                   api::DatabaseServerOptions& opts) {
  // Holds just the fields that can change on a live server. Engine, version, snapshot and zone are
  // filled in by the create alone, and the type changes through the resize.
  assignString(d, opts.Name, "name");
  assignString(d, opts.Description, "description");
  assignByte(d, opts.MaintenanceWeekday, "maintenance_weekday");
  assignByte(d, opts.MaintenanceHour, "maintenance_hour");
  opts.SnapshotsSchedule = d.getString("snapshots_schedule");
  assignString(d, opts.SnapshotsRetention, "snapshots_retention");
  assignStringSet(d, opts.AllowAccess, "allow_access");
  return {};
}

// Starts the options of an update with nothing but the ID; addUpdateableDatabaseServerOptions
// supplies the rest.
api::DatabaseServerOptions databaseServerFromID(const std::string& id) { return {.ID = id}; }

// Logs the options that are present. Plain strings count as present when not empty, optional
// fields when they hold a value.
void outputDatabaseServerOptions(const api::DatabaseServerOptions& o) {
  kx::logf("[DEBUG] Database Server create configuration {}", api::printRecord(o));
  if (o.Name) kx::logf("[DEBUG] Database Server Name {}", *o.Name);
  if (o.Description) kx::logf("[DEBUG] Database Server Description {}", *o.Description);
  if (!o.Engine.empty()) kx::logf("[DEBUG] Database Server Engine {}", o.Engine);
  if (!o.Version.empty()) kx::logf("[DEBUG] Database Server Version {}", o.Version);
  if (!o.DatabaseType.empty()) kx::logf("[DEBUG] Database Server Type {}", o.DatabaseType);
  if (!o.AllowAccess.empty()) kx::logf("[DEBUG] Database Server AllowAccess {}", goSyntaxList(o.AllowAccess));
  if (!o.Snapshot.empty()) kx::logf("[DEBUG] Database Server Snapshot {}", tf::goQuote(o.Snapshot));
  if (o.SnapshotsRetention)
    kx::logf("[DEBUG] Database Server Snapshots Retention {}", tf::goQuote(*o.SnapshotsRetention));
  // The schedule holds a value even when the attribute is unset, so a create without one still
  // logs this line, with an empty quoted text.
  if (o.SnapshotsSchedule)
    kx::logf("[DEBUG] Database Server Snapshots Schedule {}", tf::goQuote(*o.SnapshotsSchedule));
  if (!o.Zone.empty()) kx::logf("[DEBUG] Database Server Zone {}", o.Zone);
  // The test is for a value being held, not for it being nonzero: weekday 0 (Sunday) and hour 0
  // (midnight) are logged like the others.
  if (o.MaintenanceWeekday) kx::logf("[DEBUG] Database Server MaintenanceWeekday {}", *o.MaintenanceWeekday);
  if (o.MaintenanceHour) kx::logf("[DEBUG] Database Server MaintenanceHour {}", *o.MaintenanceHour);
}

// Tells the generic read which servers no longer count as usable: those whose status is deleted or
// failed.
bool databaseServerUnavailable(const api::DatabaseServer& s) {
  return s.Status == api::databaseserverstatus::Enum::Deleted ||
         s.Status == api::databaseserverstatus::Enum::Failed;
}

// Builds the status reader that both waits use, the one after a create and the one after a delete.
// The status texts it yields are what the pending and target lists are compared with.
std::function<tf::RefreshResult<api::DatabaseServer>()> databaseServerStateRefresh(const api::Client& client,
                                                                                   const kx::Context& ctx,
                                                                                   const std::string& id) {
  return statusRefresh<api::DatabaseServer>(client, ctx, id, "Database Server", api::getDatabaseServer,
                                            api::databaseserverstatus::String);
}

// Creates the server in a fixed order: send the options, store the ID, store the password, wait
// for "active", then apply the lock setting. An error at any step returns at once, and what was
// stored before it stays in `d`.
tf::Diagnostics resourceKestraneDatabaseServerCreateAndWait(const kx::Context& ctx, tf::ResourceData& d,
                                                            const tf::Meta& meta,
                                                            const tf::CrudFunc& lockState) {
  auto [client, diags] = compositeClient(meta);
  // A null client comes with the diagnostics that say why, so these are returned unchanged.
  if (!client) return diags;
  kx::logf("[INFO]] Creating Database Server");
  api::DatabaseServerOptions opts;
  if (auto u = addUpdateableDatabaseServerOptions(d, opts); u.hasError()) return u;
  // Create-only fields; unset ones stay empty and are left out of the request.
  opts.Engine = d.getString("database_engine");
  opts.Version = d.getString("database_version");
  opts.DatabaseType = d.getString("database_type");
  opts.Snapshot = d.getString("snapshot");
  opts.Zone = d.getString("zone");
  outputDatabaseServerOptions(opts);
  // The list function goes in beside the create function so that a create whose answer was lost
  // can look for a server of the same name instead of blindly making a second one.
  auto server = createOnceByName(*client, ctx, "Database Server", databaseServerTypeName,
                                 &api::listDatabaseServers, &api::createDatabaseServer, opts);
  if (!server) return kestraneFromErrList(server.error());
  // The ID is stored before the wait. If the wait fails or times out, `d` still names the server
  // that now exists, so it is not left behind untracked.
  d.setId(server->ID);
  // The only answer that holds the password: the state keeps it from here on.
  if (!server->AdminPassword.empty()) {
    if (auto s = d.set("admin_password", server->AdminPassword); !s)
      return tf::Diagnostics().addError(fmt::format("unexpected: {}", s.error().message()));
  } else {
    // A missing password is only logged: the server exists by now, and failing here would skip the
    // wait and the lock step.
    kx::logf("[WARN] No password returned for Dabrel server {}", server->ID);
  }
  kx::logf("[INFO] Waiting for Database Server ({}) to become available", d.id());

  // "creating" keeps the wait going and "active" ends it. The limit is the create timeout, 5
  // minutes unless the configuration sets another.
  auto w = waitForStatus<api::DatabaseServer>(
      ctx, client->clock(), databaseServerStateRefresh(*client->APIClient, ctx, d.id()),
      {.pending = {"creating"}, .target = {"active"}, .timeout = d.timeout("create")});
  if (!w) return kestraneFromErrList(w.error());
  // Up to here only the ID and the password were written. The remaining attributes are left to
  // lockState, which was built with setDatabaseServerAttributes, so returning without this call
  // would leave them unfilled.
  return lockState(ctx, d, meta);
}

// A failed resize stops the update before anything else is sent; there is no wait after it.
tf::Diagnostics resourceKestraneDatabaseServerResizeAndUpdate(const kx::Context& ctx, tf::ResourceData& d,
                                                              const tf::Meta& meta,
                                                              const tf::CrudFunc& updateWithLock) {
  kx::logf("[DEBUG] Database Resize and Update called for {}", d.id());
  // The type is not among the updateable options, so this branch is the only way a new type
  // reaches the API. Without a change of type the update goes straight to updateWithLock.
  if (d.hasChange("database_type")) {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    const std::string newType = d.getString("database_type");
    kx::logf("[INFO] Changing database type to {}", newType);
    const std::string id = d.id();
    // The callbacks send the resize, read the server back, and decide from the record whether the
    // new type is in place.
    auto r = actOnce<api::DatabaseServer>(
        ctx, fmt::format("resize of database server {} to {}", id, newType),
        [&] {
          return api::resizeDatabaseServer(*client->APIClient, ctx, id,
                                           api::ServerNewSize{.NewType = newType});
        },
        [&](const kx::Context& c) { return api::getDatabaseServer(*client->APIClient, c, id); },
        [&](const api::DatabaseServer& s) {
          // The wanted type is compared with both the ID and the name of the record's type, since
          // either may be how it was written. A record without a type counts as not resized.
          return s.DatabaseServerType &&
                 (s.DatabaseServerType->ID == newType || s.DatabaseServerType->Name == newType);
        });
    if (!r) return kestraneFromErrList(r.error());
  }
  // Runs whether or not a resize took place, so other fields changed in the same apply, and the
  // lock setting, are handled here.
  return updateWithLock(ctx, d, meta);
}

}  // namespace

// Puts the resource together from the shared generic operations and the two functions above, which
// wrap them where this resource needs extra steps.
tf::Resource resourceKestraneDatabaseServer() {
  namespace v = tf::validation;
  using api::DatabaseServer;
  using api::DatabaseServerOptions;

  // Built first because both the create and the update end in it. The lambdas below capture these
  // functions by value, as they are called long after this function has returned.
  const tf::CrudFunc lockState = resourceKestraneSetLockState<DatabaseServer>(
      api::lockDatabaseServer, api::unlockDatabaseServer, setDatabaseServerAttributes);
  // Takes the ID-only options, the function that fills them and the one that writes the answer
  // back, with lockState for the lock setting.
  const tf::CrudFunc updateWithLock = resourceKestraneUpdateWithLock<DatabaseServer, DatabaseServerOptions>(
      api::updateDatabaseServer, std::string(objectName), databaseServerFromID,
      addUpdateableDatabaseServerOptions, setDatabaseServerAttributes, lockState);

  tf::Resource r;
  r.description = "Provides a Kestrane Database Server resource";
  r.create = [lockState](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) {
    return resourceKestraneDatabaseServerCreateAndWait(ctx, d, meta, lockState);
  };
  r.read = resourceKestraneReadStatus<DatabaseServer>(api::getDatabaseServer, std::string(objectName),
                                                      setDatabaseServerAttributes, databaseServerUnavailable);
  r.update = [updateWithLock](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) {
    return resourceKestraneDatabaseServerResizeAndUpdate(ctx, d, meta, updateWithLock);
  };
  // "active" is listed as pending as well, because a server may still report its old status just
  // after the delete request; without it the wait would meet a status it was not told to expect.
  r.remove = resourceKestraneDeleteAndWait<DatabaseServer>(api::destroyDatabaseServer,
                                                           std::string(objectName), {"deleting", "active"},
                                                           {"deleted"}, databaseServerStateRefresh);
  // The pattern for database server IDs is what an import is matched against.
  r.importer = importMatching(databaseServerRegexp);
  // This is the value d.timeout("create") falls back on in the create's wait.
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  // Attributes marked forceNew here, such as the engine, version and snapshot, are sent only on
  // create, so changing one replaces the server. `database_type` lacks the mark because the update
  // resizes in place. Any new attribute needs the same choice: add it to
  // addUpdateableDatabaseServerOptions, or mark it forceNew and fill it in the create. Attributes
  // that are both optional and computed keep the value the API chose when the configuration gives
  // none.
  r.schema = {
      {"admin_password", tf::attr::string("Initial password required to login, only available at creation or "
                                          "following a password reset request")
                             .computed()
                             .sensitive()},
      {"admin_username", tf::attr::string("Initial username required to login").computed()},
      {"allow_access",
       tf::attr::stringSet(
           "An array of resources allowed to access the database. Accepted values include `any`, "
           "`IPv4 address`, `server identifier`, `server group identifier`")
           .required()
           .minItems(1)
           .validate(stringIsValidFirewallTarget())},
      {"database_engine", tf::attr::string("The DBMS engine of the Database Server")
                              .optional()
                              .computed()
                              .forceNew()
                              .validate(v::StringInSlice({"mysql", "postgresql"}, false))},
      {"database_type", tf::attr::string("ID of the database type to use")
                            .optional()
                            .computed()
                            .validate(matchesPattern(databaseTypeRegexp))},
      {"database_version", tf::attr::string("The version of the given engine in use")
                               .optional()
                               .computed()
                               .forceNew()
                               .validate(v::StringIsNotWhiteSpace())},
      {"description", tf::attr::string("Editable user label").optional()},
      {"locked", lockedAttribute("Is true if resource has been set as locked and cannot be deleted")},
      {"maintenance_hour",
       tf::attr::integer(
           "Number representing 24hr time start of maintenance window hour for x:00-x:59 (0-23)")
           .optional()
           .computed()
           .validate(v::IntBetween(0, 23))},
      {"maintenance_weekday",
       tf::attr::integer("Numerical index of weekday (0 is Sunday, 1 is Monday...) to set "
                         "when automatic updates may be performed")
           .optional()
           .computed()
           .validate(v::IntBetween(0, 6))},
      {"name", tf::attr::string("Editable user label").optional()},
      {"snapshot", tf::attr::string("Identifier for an SQL snapshot to use as the basis of the new instance. "
                                    "Creates and restores the database from the snapshot")
                       .optional()
                       .forceNew()
                       .validate(matchesPattern(databaseSnapshotRegexp))},
      {"snapshots_retention", tf::attr::string("Keep this number of scheduled snapshots. Keep all if unset")
                                  .optional()
                                  .validate(v::StringIsNotWhiteSpace())},
      {"snapshots_schedule",
       tf::attr::string("Crontab pattern for scheduled snapshots. Must be at least hourly")
           .optional()
           .validate(validateCronString)},
      {"snapshots_schedule_next_at",
       tf::attr::string("time in UTC when next approximate scheduled snapshot will be run").computed()},
      {"status", tf::attr::string("State the database server is in").computed()},
      {"zone", zoneAttribute("ID of the zone the database server is in")},
  };
  return r;
}

}  // namespace kestrane
