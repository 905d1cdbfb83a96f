/*
 * Reads server types from the simulated account by expressions on name and handle. One test
 * compares the identifier or error summary for a table of configurations, the other checks the
 * attributes written for a single type.
 */
#include "kestrane/datasources/server_type.h"

#include <gtest/gtest.h>

#include "data_source_fixture.h"

namespace kestrane {
namespace {

using testing::kNoResults;
using testing::moreThanOne;
using testing::str;

class ServerTypeDataSourceTest : public testing::DataSourceTest {
 protected:
  tf::Resource dataSource = dataSourceKestraneServerType();
};

TEST_F(ServerTypeDataSourceTest, NameAndHandleAreSearched) {
  // Arguments narrow each other: "ssd" alone fits three handles, and together with the name "2GB"
  // only typ-8fych is left. Matching respects case, so "NBS" finds a name and "nbs" does not.
  // "^2gb$" fails because the handles go on after the size.
  const struct {
    std::map<std::string, tf::Value> config;
    std::string outcome;
  } cases[] = {
      {{{"handle", str("ssd")}}, moreThanOne(3)},
      {{{"handle", str("2gb")}}, moreThanOne(2)},
      {{{"handle", str("^2gb\\.ssd$")}}, "typ-8fych"},
      {{{"handle", str("^2gb$")}}, kNoResults},
      {{{"name", str("NBS")}}, "typ-wusvn"},
      {{{"name", str("2GB")}, {"handle", str("ssd")}}, "typ-8fych"},
      {{{"name", str("nbs")}}, kNoResults},
      {{}, moreThanOne(5)},
      {{{"name", str("(SSD")}}, "missing ): (SSD"},
  };
  for (const auto& c : cases) {
    auto r = read(dataSource, c.config);
    // The rows carry no label, so the configuration itself is printed to identify a failing one.
    EXPECT_EQ(r.outcome(), c.outcome) << tf::Value::object(c.config).debugString();
  }
}

TEST_F(ServerTypeDataSourceTest, WritesTheType) {
  // The unescaped dot matches any character, including the literal dot in "2gb.nbs".
  auto r = read(dataSource, {{"handle", str("^2gb.nbs$")}});
  ASSERT_FALSE(r.diags.hasError()) << r.diags[0].summary;
  const std::map<std::string, std::string> want = {
      {"id", "typ-wusvn"}, {"name", "2GB NBS"}, {"status", "available"}, {"handle", "2gb.nbs"},
      {"cores", "2"},      {"ram", "2048"},     {"disk_size", "0"},      {"storage_type", "network"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(r[key], value) << key;
}

}  // namespace
}  // namespace kestrane
