// The provider's declarations pass the framework's own check, so a misspelt reference, a
// default its validator refuses or an attribute nobody can set fails here, not at a user's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrane/provider.h"
#include "tf/schema_check.h"

namespace kestrane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SchemaSelfCheckTest, EveryDeclarationIsWellFormed) {
  const tf::ProviderDefinition p = provider();
  EXPECT_THAT(tf::attributeProblems(p.schema), IsEmpty());
  for (const auto& [name, r] : p.resources) EXPECT_THAT(tf::schemaProblems(r, false), IsEmpty()) << name;
  for (const auto& [name, r] : p.dataSources) EXPECT_THAT(tf::schemaProblems(r, true), IsEmpty()) << name;
  for (const auto& [name, e] : p.ephemeralResources)
    EXPECT_THAT(tf::attributeProblems(e.schema), IsEmpty()) << name;
}

TEST(SchemaSelfCheckTest, ResourcesDeclareTheTimeOutsOfTheirCreateAndDeleteWaits) {
  // The firewall policy waits only in its update, and declares only that one.
  for (const auto& [name, r] : provider().resources) {
    if (name == "kestrane_firewall_policy") {
      EXPECT_TRUE(r.timeouts.update && !r.timeouts.create && !r.timeouts.remove);
      continue;
    }
    EXPECT_TRUE(r.timeouts.create.has_value()) << name;
    EXPECT_TRUE(r.timeouts.remove.has_value()) << name;
  }
}

TEST(SchemaSelfCheckTest, APlantedTypoInARealDeclarationIsFound) {
  tf::Resource server = provider().resources.at("kestrane_server");
  server.schema.at("user_data").conflictsWith = {"user_data_base46"};
  EXPECT_THAT(tf::schemaProblems(server, false),
              ElementsAre("user_data: conflicts-with names \"user_data_base46\", which is not declared"));
}

}  // namespace
}  // namespace kestrane
