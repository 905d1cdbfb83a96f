/*
 * Drives the database server resource through create, read, update and delete against a simulated
 * API, and compares the requests it sends and the state it leaves. Tests usually create a server
 * with the fixture's helper, derive a planned state from the result by changing single attributes,
 * and pass both to the update helper. Both helpers clear the simulator's request record at fixed
 * points, so what calls() and bodies() return depends on which helper ran last. The last test goes
 * through provider validation instead and expects no request at all.
 */
#include "kestrane/database/database_server.h"

#include <gtest/gtest.h>

#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/provider_server_support.h"
#include "tests/kestrane/resource_state.h"
#include "tests/kestrane/volume_test_support.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::boolean;
using testing::Data;
using testing::integer;
using testing::State;
using testing::str;
using testing::strSet;
using testing::with;

// Base configuration that the tests extend. Only allow_access reaches the create body; the locked
// flag is applied by a separate request afterwards, so it is missing from the expected bodies.
const State kOpen = {{"allow_access", strSet({"any"})}, {"locked", boolean(false)}};

// Fixture that holds the resource under test and turns its operations into functions from state to
// state.
class DatabaseServerTest : public testing::WaitingSimFixture {
 protected:
  tf::Resource resource = resourceKestraneDatabaseServer();

  State stateOf(const tf::ResourceData& d) const { return testing::stateOf(resource, d); }

  // Creates a server from no prior state and returns the resulting state. The recorded requests
  // are cleared at the end, so a test that looks at calls() next sees only what it did itself.
  State create(const State& config) {
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    // The message after the check is evaluated only on failure, so diags[0] is not touched when
    // the list is empty. The same holds for the other checks written this way.
    EXPECT_FALSE(diags.hasError()) << diags[0].summary;
    sim->clearRequests();
    return stateOf(*d);
  }

  // Runs an update from prior to planned and hands the diagnostics back unchecked, because some
  // tests expect a refusal. Requests are cleared first, so afterwards calls() holds this update
  // alone. The state is copied to after even when the update failed.
  tf::Diagnostics update(const State& prior, const State& planned, State* after = nullptr) {
    sim->clearRequests();
    Data d(resource, prior, planned, false);
    auto diags = resource.update(ctx, *d, meta);
    if (after != nullptr) *after = stateOf(*d);
    return diags;
  }
};

TEST_F(DatabaseServerTest, CreateBodiesPasswordAndConfiguredZoneForm) {
  struct Case {
    std::string name;
    State config;
    json body;
    std::string engine, zone;
  };
  // The engine and zone columns hold what the state must show, which can be more than was
  // configured: the empty case sends neither, yet expects mysql and gb1-a.
  const std::vector<Case> cases = {
      {"empty", kOpen, json{{"allow_access", {"any"}}, {"snapshots_schedule", ""}}, "mysql", "gb1-a"},
      {"every field, zone by identifier",
       with(with(with(with(with(with(with(with(with(kOpen, "name", str("db")), "description", str("orders")),
                                          "database_engine", str("postgresql")),
                                     "database_version", str("14")),
                                "database_type", str("dbt-4gb01")),
                           "zone", str("zon-k3j9s")),
                      "maintenance_weekday", integer(2)),
                 "maintenance_hour", integer(3)),
            "snapshots_schedule", str("0 2 * * *")),
       json{{"allow_access", {"any"}},
            {"name", "db"},
            {"description", "orders"},
            {"engine", "postgresql"},
            {"version", "14"},
            {"database_type", "dbt-4gb01"},
            {"zone", "zon-k3j9s"},
            {"maintenance_weekday", 2},
            {"maintenance_hour", 3},
            {"snapshots_schedule", "0 2 * * *"}},
       "postgresql", "zon-k3j9s"},
      {"from a snapshot, zone by handle",
       with(with(kOpen, "snapshot", str("dbi-snp01")), "zone", str("gb1-b")),
       json{{"allow_access", {"any"}},
            {"snapshot", "dbi-snp01"},
            {"zone", "gb1-b"},
            {"snapshots_schedule", ""}},
       "mysql", "gb1-b"},
  };
  for (const auto& c : cases) {
    // Without this the body comparison would also find the POST requests of earlier cases.
    sim->clearRequests();
    Data d(resource, {}, c.config, true);
    auto diags = resource.create(ctx, *d, meta);
    ASSERT_FALSE(diags.hasError()) << c.name << ": " << diags[0].summary;
    // Comparing with a vector of one also proves that the create was posted exactly once.
    EXPECT_EQ(bodies("POST", "/1.0/database_servers"), std::vector{c.body}) << c.name;
    // The base configuration sets locked to false, so creation ends with an explicit unlock
    // request.
    EXPECT_EQ(calls().back(), "PUT /1.0/database_servers/" + d->id() + "/unlock_resource") << c.name;
    EXPECT_EQ(d->getString("status"), "active") << c.name;
    EXPECT_EQ(d->getString("database_engine"), c.engine) << c.name;
    // The zone stays in the form the user wrote: zon-k3j9s remains an identifier and gb1-b a
    // handle. Switching between the two would show up as a change in the next plan.
    EXPECT_EQ(d->getString("zone"), c.zone) << c.name;
    EXPECT_EQ(d->getString("admin_password"),
              sim->object("database_servers", d->id())->value("_admin_password", ""))
        << c.name;
    // The comparison above falls back to an empty string when the simulator holds no password, so
    // two empty values would pass it. This check rules that out.
    EXPECT_FALSE(d->getString("admin_password").empty()) << c.name;

    // A read keeps the form and the password, which no read answer holds.
    State state = stateOf(*d);
    // Prior state and configuration are the same here, as in a refresh with nothing changed.
    Data read(resource, state, state, false);
    ASSERT_FALSE(resource.read(ctx, *read, meta).hasError()) << c.name;
    EXPECT_EQ(read->getString("zone"), c.zone) << c.name;
    EXPECT_EQ(read->getString("admin_password"), state["admin_password"].asString()) << c.name;
  }
  // Imported: no form known, so the handle.
  const std::string id = sim->listIds("database_servers").back();
  // Only the id is known after an import, so every other attribute must come from the read answer.
  // The zone expected below belongs to the server that listIds puts last; adding or reordering
  // cases can change it.
  Data imported(resource, {{"id", str(id)}}, {{"id", str(id)}}, false);
  ASSERT_FALSE(resource.read(ctx, *imported, meta).hasError());
  EXPECT_EQ(imported->getString("zone"), "gb1-b");
  EXPECT_EQ(imported->get("allow_access"), strSet({"any"}));
  // With no earlier state to keep it from, the password stays empty.
  EXPECT_EQ(imported->getString("admin_password"), "");
}

// Covers a create answer that lacks the password: the create still succeeds and the gap is only
// logged as a warning.
TEST_F(DatabaseServerTest, CreateAnswerWithoutPasswordWarnsAndLeavesItEmpty) {
  // Stored beforehand, and already active, so that requests for the id named in the canned answer
  // below find a server.
  ASSERT_TRUE(sim->putObject("database_servers", json{{"id", "dbs-nopw1"},
                                                      {"status", "active"},
                                                      {"allow_access", {"any"}},
                                                      {"_account", "acc-43ks4"}})
                  .has_value());
  // Replaces the answer to the create request. It carries an id and a status but no password.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = "/1.0/database_servers",
                             .status = 202,
                             .body = R"({"id":"dbs-nopw1","status":"creating"})"})
                  .has_value());
  testing::LogCapture log;
  Data d(resource, {}, kOpen, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(d->id(), "dbs-nopw1");
  EXPECT_EQ(d->getString("admin_password"), "");
  EXPECT_TRUE(log.has("[WARN] No password returned for Dabrel server dbs-nopw1"));
}

TEST_F(DatabaseServerTest, PasswordNeverLogged) {
  testing::LogCapture log;
  // Creating the server locked and named takes the capture through the lock step as well as the
  // create itself.
  State state = create(with(with(kOpen, "name", str("db")), "locked", boolean(true)));
  const std::string password = state["admin_password"].asString();
  // An empty password would be found at position 0 of every line, so the test stops here with the
  // real cause instead of failing line by line.
  ASSERT_FALSE(password.empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
  // These two lines prove that logging was captured; over an empty list the loop above would pass
  // without checking anything.
  EXPECT_TRUE(log.has("[INFO]] Creating Database Server"));
  EXPECT_TRUE(log.has("[DEBUG] Database Server AllowAccess []string{\"any\"}"));
}

// Checks that a new database_type goes through its own resize request, sent before the ordinary
// update.
TEST_F(DatabaseServerTest, TypeChangeResizesFirstThenUpdatesOnlyTheSchedule) {
  State state = create(kOpen);
  const std::string id = state["id"].asString();
  State after;
  auto diags = update(state, with(state, "database_type", str("dbt-4gb01")), &after);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /1.0/database_servers/" + id + "/resize",
                                               "PUT /1.0/database_servers/" + id}));
  EXPECT_EQ(bodies("POST", "/1.0/database_servers/" + id + "/resize"),
            (std::vector{json{{"new_type", "dbt-4gb01"}}}));
  // The type has already travelled with the resize, so the update body holds nothing but the
  // schedule, which is empty because none was configured.
  EXPECT_EQ(bodies("PUT", "/1.0/database_servers/" + id), (std::vector{json{{"snapshots_schedule", ""}}}));
  EXPECT_EQ(after["database_type"].asString(), "dbt-4gb01");

  // A refused resize sends nothing more.
  ASSERT_TRUE(sim->addFault({.method = "POST",
                             .pathPattern = ".*/resize",
                             .status = 422,
                             .body = R"({"error_name":"invalid_parameters","errors":["no capacity"]})"})
                  .has_value());
  // The plan changes the name as well, so a resource that carried on after the refused resize
  // would send a PUT and fail the comparison of calls below.
  diags = update(after, with(with(after, "database_type", str("dbt-12345")), "name", str("x")));
  ASSERT_TRUE(diags.hasError());
  EXPECT_EQ(calls(), std::vector<std::string>{"POST /1.0/database_servers/" + id + "/resize"});
}

// Update bodies hold the changed attributes plus snapshots_schedule, whether or not the schedule
// changed. A rename from a to b therefore sends the name and the unchanged "0 2 * * *".
TEST_F(DatabaseServerTest, EveryUpdateBodyCarriesTheSchedule) {
  State state = create(with(with(kOpen, "name", str("a")), "snapshots_schedule", str("0 2 * * *")));
  const std::string id = state["id"].asString();
  struct Case {
    std::string name;
    State planned;
    json body;
  };
  // Each plan starts from the state after creation, although the simulated server keeps the
  // changes of earlier cases. This works because the expected body follows from prior and planned
  // state: the second case sends no name, even though the server is called b by then.
  const std::vector<Case> cases = {
      {"rename", with(state, "name", str("b")), json{{"name", "b"}, {"snapshots_schedule", "0 2 * * *"}}},
      {"schedule removed", with(state, "snapshots_schedule", tf::Value::null(tf::Type::string())),
       json{{"snapshots_schedule", ""}}},
      {"window and access",
       with(with(with(state, "maintenance_weekday", integer(5)), "maintenance_hour", integer(0)),
            "allow_access", strSet({"10.0.0.0/24", "grp-abcde"})),
       json{{"maintenance_weekday", 5},
            {"maintenance_hour", 0},
            {"allow_access", {"10.0.0.0/24", "grp-abcde"}},
            {"snapshots_schedule", "0 2 * * *"}}},
  };
  for (const auto& c : cases) {
    State after;
    auto diags = update(state, c.planned, &after);
    ASSERT_FALSE(diags.hasError()) << c.name << ": " << diags[0].summary;
    EXPECT_EQ(bodies("PUT", "/1.0/database_servers/" + id), std::vector{c.body}) << c.name;
    EXPECT_EQ(calls().size(), 1u) << c.name;  // written from the update's answer
    // Removing the schedule sends an empty string and stores one, so a planned null is expected
    // back as "" and not as null.
    EXPECT_EQ(after["snapshots_schedule"],
              c.planned.at("snapshots_schedule").isNull() ? str("") : c.planned.at("snapshots_schedule"))
        << c.name;
  }
}

TEST_F(DatabaseServerTest, LockedCreateEndsLockedAndDeleteNeedsUnlock) {
  State state = create(with(kOpen, "locked", boolean(true)));
  const std::string id = state["id"].asString();
  EXPECT_TRUE(state["locked"].asBool());
  // Asks the simulator directly, since the state alone could repeat the configured value without
  // the server being locked.
  EXPECT_TRUE(sim->object("database_servers", id)->value("locked", false));

  // Deleting a locked server must fail with a single diagnostic and keep the id. Clearing the id
  // would drop a server from the state that still exists.
  Data locked(resource, state, state, false);
  auto diags = resource.remove(ctx, *locked, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_NE(diags[0].summary.find("locked"), std::string::npos) << diags[0].summary;
  EXPECT_EQ(locked->id(), id);

  // The delete below needs this state and not the old one, and it succeeds only once the unlock
  // request has gone out.
  State unlocked;
  ASSERT_FALSE(update(state, with(state, "locked", boolean(false)), &unlocked).hasError());
  EXPECT_EQ(calls().back(), "PUT /1.0/database_servers/" + id + "/unlock_resource");
  Data d(resource, unlocked, unlocked, false);
  EXPECT_FALSE(resource.remove(ctx, *d, meta).hasError());
  EXPECT_EQ(d->id(), "");
  // The simulator keeps the deleted object and marks its status, so the read below meets a record
  // it has to treat as gone.
  EXPECT_EQ(status("database_servers", id), "deleted");

  // Deleted: the next read drops it from the state.
  Data gone(resource, unlocked, unlocked, false);
  // An empty list is asked for, not just the absence of errors: a vanished server gives no warning
  // either.
  EXPECT_TRUE(resource.read(ctx, *gone, meta).empty());
  EXPECT_EQ(gone->id(), "");
}

// Validates through the served provider, so that the schema's checks run as they would for a
// user's configuration.
TEST_F(DatabaseServerTest, InvalidConfigurationsAreRefusedBeforeAnyRequest) {
  testing::ServedProvider provider(meta);
  const std::string type(databaseServerTypeName);
  struct Case {
    std::string name;
    State config;
    std::string error;  // empty: accepted
  };
  // Ranges are tested on both sides of their upper limit: weekday 7 and hour 24 are refused, while
  // 6 and 23 pass in the last case. Engine names and the word any are case-sensitive.
  const std::vector<Case> cases = {
      {"weekday 7", with(kOpen, "maintenance_weekday", integer(7)), "maintenance_weekday"},
      {"hour 24", with(kOpen, "maintenance_hour", integer(24)), "maintenance_hour"},
      {"engine letter case", with(kOpen, "database_engine", str("MySQL")), "database_engine"},
      {"bad cron", with(kOpen, "snapshots_schedule", str("every night")), "not a valid Cron"},
      {"no access", with(kOpen, "allow_access", strSet({})), "allow_access"},
      {"bad target", with(kOpen, "allow_access", strSet({"ANY"})), "allow_access"},
      {"bad zone", with(kOpen, "zone", str("gb1-c")), "must be a valid zone ID or handle"},
      {"bad type", with(kOpen, "database_type", str("small")), "must be a valid database type ID"},
      {"weekday 6, hour 23, mysql, nightly",
       with(with(with(with(kOpen, "maintenance_weekday", integer(6)), "maintenance_hour", integer(23)),
                 "database_engine", str("mysql")),
            "snapshots_schedule", str("@daily")),
       ""},
  };
  for (const auto& c : cases) {
    auto diags = provider.validate(type, c.config);
    if (c.error.empty()) {
      EXPECT_FALSE(diags.hasError()) << c.name << ": " << diags[0].summary;
      continue;
    }
    ASSERT_TRUE(diags.hasError()) << c.name;
    // Summary and detail are joined because the expected text may stand in either one.
    std::string all;
    for (const auto& dg : diags) all += dg.summary + " " + dg.detail + "\n";
    EXPECT_NE(all.find(c.error), std::string::npos) << c.name << ": " << all;
  }
  // Checked once after the loop, so it covers the accepted configuration as well as the refused
  // ones.
  EXPECT_TRUE(sim->requests().empty());
}

}  // namespace
}  // namespace kestrane
