/*
 * Covers managed database servers and their snapshots: create, password reset, lock, delete,
 * update, resize and restore. Creating and deleting answer 202 first and reach their final state
 * after settle(), so the tests look at the state in between as well. The admin password appears
 * only in the answers that set it, which is why the first test keeps it from the create answer and
 * compares it after the reset.
 */
#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class DatabaseServersTest : public SimTest {};

TEST_F(DatabaseServersTest, PasswordOnlyInCreateAndResetAnswers) {
  Answer created =
      post("database_servers", Json{{"engine", "postgresql"}, {"allow_access", {"any"}}, {"zone", "gb1-b"}});
  ASSERT_EQ(created.status, 202) << created.body.dump();
  const std::string id = created.body["id"];
  EXPECT_THAT(id, testing::MatchesRegex("dbs-[a-z0-9]{5}"));
  EXPECT_EQ(created.body["status"], "creating");
  EXPECT_EQ(created.body["database_engine"], "postgresql");
  EXPECT_EQ(created.body["zone"]["handle"], "gb1-b");
  EXPECT_EQ(created.body["database_server_type"]["id"], "dbt-12345");  // the default type
  const std::string password = created.body["admin_password"];
  EXPECT_FALSE(password.empty());

  Answer read = get("database_servers/" + id);
  EXPECT_FALSE(read.body.contains("admin_password"));
  // A reset is refused while the server is still being created; the same request succeeds once
  // settle() has made it active.
  EXPECT_EQ(post("database_servers/" + id + "/reset_password").status, 422);  // not active yet
  settle();
  EXPECT_EQ(get("database_servers/" + id).body["status"], "active");
  Answer reset = post("database_servers/" + id + "/reset_password");
  ASSERT_EQ(reset.status, 202);
  EXPECT_NE(reset.body["admin_password"], password);
  // The list is checked besides the single read, since it must leave the password out too.
  EXPECT_FALSE(get("database_servers").body[0].contains("admin_password"));
}

TEST_F(DatabaseServersTest, LockRefusesDeleteAndDeleteIsAsynchronous) {
  const std::string id = make("database_servers", Json{{"allow_access", {"any"}}})["id"];
  put("database_servers/" + id + "/lock_resource");
  Answer refused = del("database_servers/" + id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error_name"], "resource_locked");
  // Without this step the next delete would be refused with 409 again.
  put("database_servers/" + id + "/unlock_resource");
  ASSERT_EQ(del("database_servers/" + id).status, 202);
  // The delete is visible at once as deleting, and the record can still be read after it has
  // finished.
  EXPECT_EQ(get("database_servers/" + id).body["status"], "deleting");
  settle();
  EXPECT_EQ(get("database_servers/" + id).body["status"], "deleted");
}

TEST_F(DatabaseServersTest, UpdateResizeAndValidation) {
  const std::string id = make("database_servers", Json{{"allow_access", {"any"}}})["id"];
  // Zero and the empty text are real values here. An update that took them for missing fields
  // would leave the old settings in place.
  Json updated =
      put("database_servers/" + id, Json{{"maintenance_weekday", 0}, {"snapshots_schedule", ""}}).body;
  EXPECT_EQ(updated["maintenance_weekday"], 0);
  EXPECT_EQ(updated["snapshots_schedule"], "");
  // One past 23, the last hour of a day, so this pins the upper limit.
  EXPECT_EQ(put("database_servers/" + id, Json{{"maintenance_hour", 24}}).status, 422);
  Json types = get("database_types").body;
  // Stops the test here if there are fewer than two types, because the next line reads the second
  // one.
  ASSERT_GE(types.size(), 2u);
  const std::string other = types[1]["id"];
  // The answer to the resize already names the new type, without a settle() in between.
  EXPECT_EQ(post("database_servers/" + id + "/resize", Json{{"new_type", other}})
                .body["database_server_type"]["id"],
            other);
  EXPECT_EQ(post("database_servers/" + id + "/resize", Json{{"new_type", "dbt-nope0"}}).status, 422);
  EXPECT_EQ(post("database_servers", Json{{"engine", "MySQL"}}).status, 422);
}

TEST_F(DatabaseServersTest, RestoresFromSnapshotAndManagesSnapshots) {
  Json snapshot = get("database_snapshots/dbi-snp01").body;
  ASSERT_EQ(snapshot["status"], "available");
  // No engine is named in the request, so both engine and version have to come from the snapshot.
  Json restored = make("database_servers", Json{{"snapshot", "dbi-snp01"}, {"allow_access", {"any"}}});
  EXPECT_EQ(restored["database_engine"], snapshot["database_engine"]);
  EXPECT_EQ(restored["database_version"], snapshot["database_version"]);

  EXPECT_EQ(put("database_snapshots/dbi-snp01", Json{{"name", "renamed"}}).body["name"], "renamed");
  // A lock answers with the snapshot as a read shows it.
  Json locked = put("database_snapshots/dbi-snp01/lock_resource").body;
  EXPECT_EQ(locked["locked"], true);
  EXPECT_EQ(locked, get("database_snapshots/dbi-snp01").body);
  // The lock protects snapshots just as it does servers: 409 while it is set, 202 after it is
  // lifted.
  EXPECT_EQ(del("database_snapshots/dbi-snp01").status, 409);
  put("database_snapshots/dbi-snp01/unlock_resource");
  EXPECT_EQ(del("database_snapshots/dbi-snp01").status, 202);
  EXPECT_EQ(get("database_types/dbt-nope0").body["error_name"], "not_found");
}

}  // namespace
}  // namespace simtest
