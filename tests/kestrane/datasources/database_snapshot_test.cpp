/*
 * Runs the database snapshot data source against the simulator and checks which snapshot a search
 * picks and what is written to state. Name and description are matched as patterns, engine and
 * version exactly, and most_recent settles several matches. The expected IDs and counts rest on
 * the snapshots present when a test starts, so changing that data changes the results here.
 */
#include "kestrane/datasources/database_snapshot.h"

#include <gtest/gtest.h>

#include "data_source_fixture.h"

namespace kestrane {
namespace {

using testing::flag;
using testing::kNoResults;
using testing::moreThanOne;
using testing::str;

class DatabaseSnapshotDataSourceTest : public testing::DataSourceTest {
 protected:
  tf::Resource dataSource = dataSourceKestraneDatabaseSnapshot();
};

TEST_F(DatabaseSnapshotDataSourceTest, NameAndDescriptionAreSearched) {
  // The outcome is the chosen ID or the first error's summary, so hits and failures share one
  // table. Patterns are not anchored: upgrade finds dbi-pg001 but ^upgrade finds nothing. Versions
  // must be equal in full, so 1 does not match 14 and 8 does not match 8.0.
  const struct {
    std::map<std::string, tf::Value> config;
    std::string outcome;
  } cases[] = {
      {{{"name", str("nightly")}}, moreThanOne(3)},
      {{{"name", str("nightly")}, {"most_recent", flag(false)}}, moreThanOne(3)},
      {{{"name", str("nightly")}, {"most_recent", flag(true)}}, "dbi-snp02"},
      {{{"description", str("reports$")}}, "dbi-pg002"},
      {{{"name", str("^upgrade")}}, kNoResults},
      {{{"name", str("upgrade")}}, "dbi-pg001"},
      // Engine and version narrow the match exactly: the newest nightly is a MySQL one.
      {{{"name", str("nightly")}, {"database_engine", str("postgresql")}, {"most_recent", flag(true)}},
       "dbi-pg002"},
      {{{"name", str("nightly")}, {"database_engine", str("mysql")}, {"most_recent", flag(true)}},
       "dbi-snp02"},
      {{{"database_version", str("14")}, {"most_recent", flag(true)}}, "dbi-pg002"},
      {{{"database_engine", str("postgresql")}, {"database_version", str("1")}}, kNoResults},
      {{{"name", str("nightly")}, {"database_engine", str("mysql")}, {"database_version", str("8")}},
       kNoResults},
      {{{"name", str("*")}}, "no argument for repetition operator: *"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(dataSource, c.config).outcome(), c.outcome) << tf::Value::object(c.config).debugString();
  }
}

TEST_F(DatabaseSnapshotDataSourceTest, StateHoldsTheChosenSnapshotsEngine) {
  auto r = read(dataSource, {{"name", str("nightly")}, {"most_recent", flag(true)}});
  ASSERT_FALSE(r.diags.hasError()) << r.diags[0].summary;
  // Values are compared as text, so the size is the string 2100 and the lock flag the string
  // false.
  const std::map<std::string, std::string> want = {
      {"id", "dbi-snp02"},
      {"name", "nightly"},
      {"description", "nightly backup"},
      {"status", "available"},
      {"database_engine", "mysql"},
      {"database_version", "8.0"},
      {"size", "2100"},
      {"created_at", "2024-06-02T02:00:00Z"},
      {"locked", "false"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(r[key], value) << key;
}

TEST_F(DatabaseSnapshotDataSourceTest, SnapshotWithoutCreationTimeReads) {
  // The _account value decides whether the data source can see the record; the fixture's hide()
  // makes objects vanish by changing it.
  ASSERT_TRUE(sim->putObject("database_snapshots", {{"id", "dbi-nodat"},
                                                    {"name", "undated"},
                                                    {"status", "available"},
                                                    {"created_at", nullptr},
                                                    {"_account", "acc-43ks4"}})
                  .has_value());
  auto r = read(dataSource, {{"name", str("undated")}});
  EXPECT_EQ(r.outcome(), "dbi-nodat");
  // The attribute must be set to an empty string. Had it been left null, the lookup would give
  // <null> instead.
  EXPECT_EQ(r["created_at"], "");
}

}  // namespace
}  // namespace kestrane
