// Database servers ("creating" then "active"; the administrator password appears
// only in the create and reset_password answers), database snapshots and the
// read-only database server types.
#include <fmt/format.h>

#include <string>

#include "sim/collections/compute_support.h"
#include "sim/collections/standard_routes.h"

namespace sim {
namespace {

// Serves database servers, their snapshots and the catalogue of server types. A new server is put
// together from the request, an optional snapshot, and defaults for engine, type and zone, then
// stored as "creating" and handed to advanceStatus. The record keeps the type's id in
// "_database_type" and the password in "_admin_password"; render looks the type up for each
// answer, and renderWithPassword adds the password where it may be shown. Snapshots can be read,
// renamed, locked and deleted here but not created, and types can only be read.
struct Engine {
  std::string_view name, defaultVersion;
};
// The version applies when neither the request nor a snapshot gives one. createServer falls back
// to "mysql" by name, so that entry has to stay in the table.
constexpr Engine kEngines[] = {{"mysql", "8.0"}, {"postgresql", "14"}};

Json typeSummary(const Call& c, std::string_view id) {
  return c.summary("database_types", id, {"name", "description", "ram", "disk_size", "default"});
}

// The type summary and the mapped cloud IPs are worked out for each answer instead of being
// stored, so a resize or a change of mapping shows up in the next read.
Json render(Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  out["database_server_type"] = typeSummary(c, stored.value("_database_type", ""));
  out["cloud_ips"] = cloudIPsMappedTo(c, "database_server", stored.value("id", ""));
  return out;
}

// The answers that reveal the administrator password.
Json renderWithPassword(Call& c, const Json& stored) {
  Json out = render(c, stored);
  out["admin_password"] = stored.value("_admin_password", "");
  return out;
}

Json* findServer(Call& c) { return c.owned("database_servers", c.param("id")); }

// Writes each value even when it has just recorded a fault for it, so callers must pass a record
// they can throw away and test in.ok() before keeping it. Keys missing from the body leave the
// record as it was.
void applyUpdatable(BodyReader& in, Json& server, const TimePoint now) {
  if (auto v = in.text("name")) server["name"] = *v;
  if (auto v = in.text("description")) server["description"] = *v;
  if (auto v = in.texts("allow_access")) server["allow_access"] = *v;
  // Weekdays run from 0 to 6, so 7 is a fault; hours below run from 0 to 23.
  if (auto v = in.number("maintenance_weekday", 255)) {
    if (*v > 6) in.fault("maintenance_weekday must be from 0 to 6");
    server["maintenance_weekday"] = *v;
  }
  if (auto v = in.number("maintenance_hour", 255)) {
    if (*v > 23) in.fault("maintenance_hour must be from 0 to 23");
    server["maintenance_hour"] = *v;
  }
  if (auto v = in.text("snapshots_retention")) server["snapshots_retention"] = *v;
  if (auto v = in.text("snapshots_schedule")) {
    server["snapshots_schedule"] = *v;
    // The next run is the first full hour at least one hour ahead: at 10:20 it is 12:00, at
    // exactly 10:00 it is 11:00. Only whether the schedule is empty matters here, and an empty one
    // clears the time.
    server["snapshots_schedule_next_at"] =
        v->empty()
            ? Json(nullptr)
            : Json(Call::timestamp(std::chrono::ceil<std::chrono::hours>(now + std::chrono::hours(1))));
  }
}

Reply createServer(Call& c) {
  BodyReader in(c.body);
  Json server = c.newRecord("database_servers", "dbs", "database_server");
  // The defaults go in before applyUpdatable, so values from the body replace them. The password
  // is generated here and is not among the keys a request can set.
  server.update(Json{{"name", ""},
                     {"description", ""},
                     {"status", "creating"},
                     {"admin_username", "admin"},
                     {"allow_access", Json::array()},
                     {"maintenance_weekday", 0},
                     {"maintenance_hour", 6},
                     {"snapshots_retention", ""},
                     {"snapshots_schedule", ""},
                     {"snapshots_schedule_next_at", nullptr},
                     {"locked", false},
                     {"updated_at", nullptr},
                     {"deleted_at", nullptr},
                     {"_admin_password", randomToken(20)}});
  server["updated_at"] = server["created_at"];
  applyUpdatable(in, server, c.now());

  auto engine = in.text("engine");
  auto version = in.text("version");
  // An empty snapshot id counts as none.
  if (auto snapshotId = in.text("snapshot"); snapshotId && !snapshotId->empty()) {
    const Json* snapshot = c.owned("database_snapshots", *snapshotId);
    if (snapshot == nullptr || !isLive(*snapshot)) {
      in.fault(fmt::format("database snapshot {} not found", *snapshotId));
    } else {
      // The snapshot fills in whatever the request leaves out, which also guarantees that engine
      // holds a value when it is compared below. For a "postgresql" snapshot, leaving engine out
      // gives "postgresql", while asking for "mysql" is a fault.
      if (!engine) engine = snapshot->value("database_engine", "");
      if (!version) version = snapshot->value("database_version", "");
      if (*engine != snapshot->value("database_engine", ""))
        in.fault("engine differs from the snapshot's engine");
    }
  }
  const Engine* chosen = nullptr;
  // An absent or empty engine means "mysql". The comparison is exact, so "MySQL" is not supported.
  std::string engineName = engine && !engine->empty() ? *engine : "mysql";
  for (const auto& e : kEngines) {
    if (e.name == engineName) chosen = &e;
  }
  // This fault is what protects the use of chosen further down: when no engine matched, the
  // request is refused before the pointer is read.
  if (chosen == nullptr) in.fault(fmt::format("engine {} is not supported (mysql, postgresql)", engineName));

  std::string typeId;
  if (auto v = in.text("database_type"); v && !v->empty()) {
    if (c.owned("database_types", *v) == nullptr) in.fault(fmt::format("database type {} not found", *v));
    typeId = *v;
  } else {
    // Picks the first type marked as default, or the first listed when none is. With types a, b
    // (default) and c, typeId becomes a, then b, and the loop stops. An empty catalogue leaves it
    // empty.
    for (const auto& t : c.listOwned("database_types")) {
      if (t.value("default", false) || typeId.empty()) typeId = t.value("id", "");
      if (t.value("default", false)) break;
    }
  }
  // Stays null when the request names no zone and none is listed; the server is then stored with a
  // null zone.
  const Json* zone = nullptr;
  if (auto v = in.text("zone"); v && !v->empty()) {
    zone = findByIdOrHandle(c, "zones", *v);
    if (zone == nullptr) in.fault(fmt::format("zone {} not found", *v));
  } else {
    Json zones = c.listOwned("zones");
    // The list is a local value that ends with this block, so the zone is looked up again by id to
    // get a pointer that outlasts it.
    if (!zones.empty()) zone = c.owned("zones", zones.front().value("id", ""));
  }
  if (!in.ok()) return in.invalid();

  server["database_engine"] = std::string(chosen->name);
  server["database_version"] = version && !version->empty() ? *version : std::string(chosen->defaultVersion);
  server["_database_type"] = typeId;
  server["zone"] = zone != nullptr ? c.summary("zones", zone->value("id", ""), {"handle"}) : Json(nullptr);
  // Copied before the record is moved into the state, because advanceStatus still needs it.
  std::string id = server["id"];
  Json& stored = c.state.put("database_servers", std::move(server));
  advanceStatus(c, "database_servers", id, "creating", "active");
  return accepted(renderWithPassword(c, stored));
}

Reply updateServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("database_server");
  if (!isLive(*server)) return badState(fmt::format("database server {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  // A copy takes the edits, so a faulty body leaves the stored server untouched. Sending
  // snapshots_schedule again recalculates its next time even if the text is the same; leaving it
  // out keeps the time.
  Json changed = *server;
  applyUpdatable(in, changed, c.now());
  if (!in.ok()) return in.invalid();
  changed["updated_at"] = c.timestamp();
  *server = std::move(changed);
  return ok(render(c, *server));
}

Reply destroyServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("database_server");
  const std::string id = c.param("id");
  if (server->value("locked", false)) return lockedReply("database_server", id);
  if (!isLive(*server)) return badState(fmt::format("database server {} is already deleted", id));
  // The cloud IPs are released only after the refusals above, so a locked or already deleted
  // server does not lose its mappings. Rendering comes last so that the answer reflects the
  // release.
  releaseCloudIPs(c, "database_server", id);
  retire(c, "database_servers", id);
  return accepted(render(c, *server));
}

Reply resetPassword(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("database_server");
  // Only an active server gets a new password. The new one replaces the stored one at once, and
  // the answer reads it back from the record.
  if (server->value("status", "") != "active") {
    return badState(fmt::format("database server {} is not active", c.param("id")));
  }
  (*server)["_admin_password"] = randomToken(20);
  return accepted(renderWithPassword(c, *server));
}

Reply resizeServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("database_server");
  if (!isLive(*server)) return badState(fmt::format("database server {} has been deleted", c.param("id")));
  BodyReader in(c.body);
  auto newType = in.text("new_type");
  if (!newType) in.fault("new_type is required");
  // A missing new_type has only recorded a fault and not returned, so the value must be tested
  // again before it is used.
  if (newType && c.owned("database_types", *newType) == nullptr) {
    in.fault(fmt::format("database type {} not found", *newType));
  }
  // Changing the type's id is the whole resize: render derives the type's details from it, and the
  // status stays as it is.
  if (!in.ok()) return in.invalid();
  (*server)["_database_type"] = *newType;
  (*server)["updated_at"] = c.timestamp();
  return accepted(render(c, *server));
}

Reply resetServer(Call& c) {
  Json* server = findServer(c);
  if (server == nullptr) return notFound("database_server");
  if (server->value("status", "") != "active") {
    return badState(fmt::format("database server {} is not active", c.param("id")));
  }
  return accepted(render(c, *server));
}

// As with servers, the account is nested in a copy and not in the stored snapshot.
Json renderSnapshot(Call& c, const Json& stored) {
  Json out = stored;
  out["account"] = c.summary("accounts", stored.value("_account", ""), {"name", "status"});
  return out;
}

Reply updateSnapshot(Call& c) {
  Json* snapshot = c.owned("database_snapshots", c.param("id"));
  if (snapshot == nullptr) return notFound("database_snapshot");
  BodyReader in(c.body);
  // Both values are read and checked before either is written, so a bad description cannot leave a
  // snapshot with only its name changed.
  auto name = in.text("name");
  auto description = in.text("description");
  if (!in.ok()) return in.invalid();
  if (name) (*snapshot)["name"] = *name;
  if (description) (*snapshot)["description"] = *description;
  (*snapshot)["updated_at"] = c.timestamp();
  return ok(renderSnapshot(c, *snapshot));
}

Reply destroySnapshot(Call& c) {
  Json* snapshot = c.owned("database_snapshots", c.param("id"));
  if (snapshot == nullptr) return notFound("database_snapshot");
  const std::string id = c.param("id");
  // The lock is tested first, so a locked snapshot is reported as locked whatever its status.
  if (snapshot->value("locked", false)) return lockedReply("database_snapshot", id);
  if (!isLive(*snapshot)) return badState(fmt::format("database snapshot {} is already deleted", id));
  retire(c, "database_snapshots", id);
  return accepted(renderSnapshot(c, *snapshot));
}

}  // namespace

void addDatabaseServerRoutes(Router& r) {
  addReadRoutes(r, "database_servers", "database_server", render);
  r.add("POST", "/1.0/database_servers", createServer);
  r.add("PUT", "/1.0/database_servers/{id}", updateServer);
  r.add("DELETE", "/1.0/database_servers/{id}", destroyServer);
  addLockRoutes(r, "database_servers", "database_server", render);
  r.add("POST", "/1.0/database_servers/{id}/reset_password", resetPassword);
  r.add("POST", "/1.0/database_servers/{id}/resize", resizeServer);
  r.add("POST", "/1.0/database_servers/{id}/reset", resetServer);
}

void addDatabaseSnapshotRoutes(Router& r) {
  addReadRoutes(r, "database_snapshots", "database_snapshot", renderSnapshot);
  r.add("PUT", "/1.0/database_snapshots/{id}", updateSnapshot);
  r.add("DELETE", "/1.0/database_snapshots/{id}", destroySnapshot);
  addLockRoutes(r, "database_snapshots", "database_snapshot", renderSnapshot);
}

void addDatabaseTypeRoutes(Router& r) {
  // Types are answered as they are stored, without a render step.
  r.add("GET", "/1.0/database_types", [](Call& c) { return ok(c.listOwned("database_types")); });
  r.add("GET", "/1.0/database_types/{id}", [](Call& c) -> Reply {
    Json* t = c.owned("database_types", c.param("id"));
    return t == nullptr ? notFound("database_server_type") : ok(*t);
  });
}

}  // namespace sim
