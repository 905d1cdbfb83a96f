// A database server and a server through the real CLI, with the zone named by identifier
// and the server type by handle: one create/update/import/destroy cycle, since every
// create and delete waits at least ten seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

// Builds the whole configuration from one set of values, applies it and expects the next plan to
// be empty, then compares the Terraform state with the simulator's record and request counts. A
// test changes some values and applies again in the same workspace, so each step is an update of
// the objects made by the first. The output of those runs is collected to search it for the
// password. The lock has to be lifted by an apply before the final destroy can succeed. A second
// test only validates and plans the example configuration, and creates nothing.
struct Settings {
  std::string dbType = "dbt-12345", dbName = "orders", weekday = "1", hour = "4";
  // Pasted between the brackets of the list as it stands, so literal strings bring their own
  // quotes while the reference to the server goes without.
  std::string access = "kestrane_server.web.id, \"10.0.0.0/24\"";
  std::string locked = "true";
};

// Weekday, hour and the lock are inserted without quotes and have to be valid HCL numbers and
// booleans; the name and the type are inserted between quotes.
std::string config(const Settings& s) {
  return R"(
resource "kestrane_server" "web" {
  name  = "web"
  image = "img-3ikco"
  type  = "1gb.ssd"
  zone  = "zon-remk1"
}
resource "kestrane_database_server" "db" {
  name                = ")" +
         s.dbName + R"("
  database_engine     = "postgresql"
  database_type       = ")" +
         s.dbType + R"("
  zone                = "zon-k3j9s"
  allow_access        = [)" +
         s.access + R"(]
  maintenance_weekday = )" +
         s.weekday + R"(
  maintenance_hour    = )" +
         s.hour + R"(
  snapshots_schedule  = "0 2 * * *"
  locked              = )" +
         s.locked + R"(
}
)";
}

// A file that cannot be opened gives an empty string, not an error, so callers have to check the
// content themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DatabaseServerE2E : public SimTest {
 protected:
  // A failed apply returns from this helper only, before anything is added to outputs; the test
  // itself goes on with its next line.
  void applyThenPlanIsEmpty(Workspace& ws, const Settings& s, const std::string& step) {
    ws.writeConfig(config(s));
    auto apply = ws.apply();
    ASSERT_EQ(apply.exitCode, 0) << step << "\n" << apply.all();
    auto plan = ws.plan();
    EXPECT_EQ(planOutcome(plan), PlanOutcome::NoChanges) << step << "\n" << plan.all();
    outputs += apply.all() + plan.all();
  }
  std::string outputs;
};

TEST_F(DatabaseServerE2E, ZoneByIdentifierUpdatesImportAndLockedDestroy) {
  Settings s;
  const std::string log = ws_.dir() + "/trace.log";
  // Tracing covers only the create step, in which the password first appears. The path sends the
  // trace to a file, apart from the CLI output collected in outputs.
  ws_.env["TF_LOG"] = "TRACE";
  ws_.env["TF_LOG_PATH"] = log;
  applyThenPlanIsEmpty(ws_, s, "create");
  ws_.env.erase("TF_LOG");
  ws_.env.erase("TF_LOG_PATH");
  auto show = showJSON(ws_);
  auto db = resourceValues(show, "kestrane_database_server.db");
  auto web = resourceValues(show, "kestrane_server.web");
  ASSERT_TRUE(db.is_object()) << show.dump();
  // Zone and type have to stay in the state in the form in which they were written, identifier or
  // handle. Storing the other form would make the next plan show a change.
  EXPECT_EQ(db["zone"], "zon-k3j9s");
  EXPECT_EQ(db["status"], "active");
  EXPECT_EQ(db["locked"], true);
  EXPECT_EQ(web["zone"], "zon-remk1");
  EXPECT_EQ(web["type"], "1gb.ssd");

  // The password: in the state only, never in the trace or the CLI's output.
  const std::string dbId = db["id"], webId = web["id"];
  const std::string password = sim_->object("database_servers", dbId)->value("_admin_password", "");
  // The searches below mean something only with a real password to look for.
  ASSERT_FALSE(password.empty());
  EXPECT_EQ(db["admin_password"], password);
  const std::string trace = readFile(log);
  // Proves that the trace was written and covers the create; the absence of the password from an
  // empty file would prove nothing.
  EXPECT_NE(trace.find("Creating Database Server"), std::string::npos) << "no trace written";
  EXPECT_EQ(trace.find(password), std::string::npos) << "password in the trace";
  EXPECT_EQ(outputs.find(password), std::string::npos) << "password in the CLI output";

  // Resize, rename, move the maintenance window, change the access list.
  s.dbType = "dbt-4gb01";
  s.dbName = "orders-2";
  s.weekday = "3";
  s.hour = "22";
  s.access = "kestrane_server.web.id, \"10.0.1.0/24\", \"10.0.2.0/24\"";
  applyThenPlanIsEmpty(ws_, s, "update");
  auto stored = *sim_->object("database_servers", dbId);
  EXPECT_EQ(stored["_database_type"], "dbt-4gb01");
  EXPECT_EQ(stored["name"], "orders-2");
  EXPECT_EQ(stored["maintenance_weekday"], 3);
  EXPECT_EQ(stored["maintenance_hour"], 22);
  std::vector<std::string> access = stored["allow_access"];
  // Sorted so that the order in which the entries were stored does not matter. The reference to
  // the server has to arrive as its identifier.
  std::ranges::sort(access);
  EXPECT_EQ(access, (std::vector<std::string>{"10.0.1.0/24", "10.0.2.0/24", webId}));
  // Four settings changed in one apply, but only the new database type may cause a resize, and
  // only once.
  EXPECT_EQ(countRequests("POST", "/1.0/database_servers/" + dbId + "/resize"), 1u);

  // Imported into a fresh state with the same configuration: nothing to replace or resize.
  Workspace fresh;
  pointAt(fresh);
  // Import needs the resource blocks to exist already, so the configuration is written first.
  fresh.writeConfig(config(s));
  for (const auto& [address, id] :
       {std::pair{"kestrane_server.web", webId}, std::pair{"kestrane_database_server.db", dbId}}) {
    auto imported = fresh.run({"import", "-input=false", address, id});
    ASSERT_EQ(imported.exitCode, 0) << imported.all();
  }
  auto afterImport = fresh.plan();
  EXPECT_EQ(planOutcome(afterImport), PlanOutcome::NoChanges) << afterImport.all();
  // Counts over the whole test: the server type is given by its handle, and no step may mistake
  // that for a different type.
  EXPECT_EQ(countRequests("POST", "/1.0/servers/" + webId + "/resize"), 0u);

  // The database refers to the server, so Terraform destroys it first and leaves the server alone
  // when that is refused. Both objects are still there for the unlocking apply.
  auto locked = ws_.destroy();
  EXPECT_NE(locked.exitCode, 0);
  EXPECT_NE(locked.all().find("The database_server " + dbId + " is locked and cannot be deleted"),
            std::string::npos)
      << locked.all();
  s.locked = "false";
  // Changing the setting alone would not help: the lock is held by the cloud, and a destroy does
  // not apply the new value first.
  applyThenPlanIsEmpty(ws_, s, "unlock");
  auto destroyed = ws_.destroy();
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  // The simulator keeps the record after the deletion and marks it, so the status is checked, not
  // its absence.
  EXPECT_EQ(sim_->object("database_servers", dbId)->value("status", ""), "deleted");
}

TEST_F(DatabaseServerE2E, ExampleValidatesAndPlans) {
  ws_.writeFile("main.tf", readFile(std::string(KX_SOURCE_DIR) + "/examples/database_server/main.tf"));
  auto validated = ws_.run({"validate"});
  EXPECT_EQ(validated.exitCode, 0) << validated.all();
  auto plan = ws_.plan();
  // Asks for changes specifically, so that a plan that fails does not count as one that merely is
  // not empty.
  EXPECT_EQ(planOutcome(plan), PlanOutcome::Changes) << plan.all();
  EXPECT_NE(plan.all().find("kestrane_database_server.orders will be created"), std::string::npos)
      << plan.all();
}

}  // namespace
}  // namespace e2e
