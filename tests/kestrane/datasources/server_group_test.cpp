/*
 * Checks how the server group data source picks a group from the simulated account and what it
 * writes for it. Name and description are matched as expressions, and a read succeeds only when
 * exactly one group is left. The first test also changes the simulator midway, so its later reads
 * depend on the objects stored before them.
 */
#include "kestrane/datasources/server_group.h"

#include <gtest/gtest.h>

#include "data_source_fixture.h"

namespace kestrane {
namespace {

using testing::kNoResults;
using testing::moreThanOne;
using testing::str;

class ServerGroupDataSourceTest : public testing::DataSourceTest {
 protected:
  tf::Resource dataSource = dataSourceKestraneServerGroup();
};

TEST_F(ServerGroupDataSourceTest, FindsAGroupByNameOrDescription) {
  auto web = read(dataSource, {{"name", str("^web$")}});
  ASSERT_FALSE(web.diags.hasError()) << web.diags[0].summary;
  const std::map<std::string, std::string> want = {
      {"id", "grp-web01"},
      {"name", "web"},
      {"description", "Web servers"},
      {"default", "false"},
      {"fqdn", "grp-web01.gb1.kestrane.cloud"},
      {"firewall_policy", ""},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(web[key], value) << key;

  // A policy applied to the default group shows as its identifier.
  ASSERT_TRUE(sim->putObject("firewall_policies", {{"id", "fwp-dflt1"},
                                                   {"name", "default"},
                                                   {"default", true},
                                                   {"_server_group", "grp-dflt1"},
                                                   {"_account", "acc-43ks4"}})
                  .has_value());
  // The group is fetched, edited and stored again as a whole object; the new policy reaches the
  // simulator only with the putObject below.
  auto group = sim->object("server_groups", "grp-dflt1");
  ASSERT_TRUE(group.has_value());
  (*group)["_firewall_policy"] = "fwp-dflt1";
  ASSERT_TRUE(sim->putObject("server_groups", *group).has_value());
  // Without anchors a fragment of the description is enough to find the default group.
  auto dflt = read(dataSource, {{"description", str("unless specified")}});
  EXPECT_EQ(dflt.outcome(), "grp-dflt1");
  EXPECT_EQ(dflt["firewall_policy"], "fwp-dflt1");
  EXPECT_EQ(dflt["default"], "true");

  EXPECT_EQ(read(dataSource, {{"name", str("^db")}}).outcome(), kNoResults);
  // The group name is never closed, so the expression does not parse and the summary quotes it
  // after the complaint.
  EXPECT_EQ(read(dataSource, {{"name", str("(?P<x")}}).outcome(), "invalid named capture group: (?P<x");
}

TEST_F(ServerGroupDataSourceTest, NoArgumentsNeedExactlyOneGroup) {
  // An empty configuration filters nothing, so both groups remain and the read is refused as
  // ambiguous.
  EXPECT_EQ(read(dataSource, {}).outcome(), moreThanOne(2));
  // With web hidden only the default group is left, and the same empty configuration now succeeds.
  hide("server_groups", "grp-web01");
  EXPECT_EQ(read(dataSource, {}).outcome(), "grp-dflt1");
}

}  // namespace
}  // namespace kestrane
