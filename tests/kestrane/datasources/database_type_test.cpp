/*
 * Looks up database types by name and description in the simulator's data and checks the chosen
 * type's attributes. It has no choice of a newest match, so a search has to be narrow enough to
 * leave one type.
 */
#include "kestrane/datasources/database_type.h"

#include <gtest/gtest.h>

#include "data_source_fixture.h"

namespace kestrane {
namespace {

using testing::kNoResults;
using testing::moreThanOne;
using testing::str;

class DatabaseTypeDataSourceTest : public testing::DataSourceTest {
 protected:
  tf::Resource dataSource = dataSourceKestraneDatabaseType();
};

TEST_F(DatabaseTypeDataSourceTest, NameAndDescriptionAreSearched) {
  // Anchors decide between one match and two: "Medium" also finds a longer name, "^Medium$" does
  // not. When both arguments are given, both must match.
  const struct {
    std::map<std::string, tf::Value> config;
    std::string outcome;
  } cases[] = {
      {{{"name", str("Medium")}}, moreThanOne(2)},
      {{{"name", str("^Medium$")}}, "dbt-4gb01"},
      {{{"description", str("^8GB")}}, "dbt-8gbhm"},
      {{{"name", str("Medium")}, {"description", str("^1GB")}}, kNoResults},
      {{{"description", str("+")}}, "no argument for repetition operator: +"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(dataSource, c.config).outcome(), c.outcome) << tf::Value::object(c.config).debugString();
  }
}

TEST_F(DatabaseTypeDataSourceTest, WritesTheType) {
  auto r = read(dataSource, {{"name", str("Small")}});
  ASSERT_FALSE(r.diags.hasError()) << r.diags[0].summary;
  // Sizes are written in units of which 1024 make a GB, so 1GB RAM gives 1024 and a 10GB disk
  // 10240.
  const std::map<std::string, std::string> want = {
      {"id", "dbt-12345"}, {"name", "Small"}, {"description", "1GB RAM, 10GB disk"},
      {"default", "true"}, {"ram", "1024"},   {"disk_size", "10240"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(r[key], value) << key;
}

}  // namespace
}  // namespace kestrane
