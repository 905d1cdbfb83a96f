// The data sources through the real CLI: the example configuration looks up an image, a
// server type, a server group, a database snapshot and a database type, and builds on them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

std::string example() {
  std::ifstream in(KX_SOURCE_DIR "/examples/data-sources/main.tf");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DataSourcesE2E : public SimTest {
 protected:
  // Every attribute of the data source in the state that the simulator's record also holds
  // (under the same key) has the record's value.
  void expectMatchesRecord(const nlohmann::json& show, const std::string& address,
                           const std::string& collection, const std::string& id) const {
    SCOPED_TRACE(address);
    const auto values = resourceValues(show, address);
    ASSERT_TRUE(values.is_object()) << show.dump();
    EXPECT_EQ(values["id"], id);
    auto record = sim_->object(collection, id);
    ASSERT_TRUE(record.has_value());
    int compared = 0;
    for (const auto& [key, value] : values.items()) {
      if (key == "id" || !record->contains(key)) continue;
      EXPECT_EQ(value, (*record)[key]) << key;
      ++compared;
    }
    EXPECT_GE(compared, 4) << "too few attributes to compare";
  }
};

TEST_F(DataSourcesE2E, ExampleAppliesOnLookedUpObjectsAndReplansClean) {
  ws_.writeFile("main.tf", example());
  auto applied = ws_.apply();
  ASSERT_EQ(applied.exitCode, 0) << applied.all();
  auto replan = ws_.plan();
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();

  const auto show = showJSON(ws_);
  expectMatchesRecord(show, "data.kestrane_image.debian", "images", "img-deb12");
  expectMatchesRecord(show, "data.kestrane_server_type.small", "server_types", "typ-8fych");
  expectMatchesRecord(show, "data.kestrane_server_group.web", "server_groups", "grp-web01");
  expectMatchesRecord(show, "data.kestrane_database_snapshot.nightly", "database_snapshots", "dbi-snp02");
  expectMatchesRecord(show, "data.kestrane_database_type.small", "database_types", "dbt-12345");
  EXPECT_EQ(resourceValues(show, "data.kestrane_server_group.web")["firewall_policy"], "");

  const auto server = resourceValues(show, "kestrane_server.web");
  EXPECT_EQ(server["image"], "img-deb12");
  EXPECT_EQ(server["type"], "typ-8fych");
  EXPECT_EQ(resourceValues(show, "kestrane_database_server.restored")["snapshot"], "dbi-snp02");

  // Lookups run on every plan: a newer image is found at once and replaces the server.
  ASSERT_TRUE(sim_->putObject("images", {{"id", "img-deb13"},
                                         {"name", "debian-trixie-13-amd64"},
                                         {"status", "available"},
                                         {"arch", "x86_64"},
                                         {"official", true},
                                         {"public", true},
                                         {"compatibility_mode", false},
                                         {"created_at", "2025-08-10T12:00:00Z"}})
                  .has_value());
  auto newer = ws_.plan();
  EXPECT_EQ(planOutcome(newer), PlanOutcome::Changes) << newer.all();
  EXPECT_NE(newer.out.find("\"img-deb12\" -> \"img-deb13\""), std::string::npos) << newer.out;
}

TEST_F(DataSourcesE2E, LookupsThatFindNoneOrSeveralFailThePlan) {
  ws_.writeConfig(R"(
data "kestrane_image" "none" {
  name = "^no-such-image$"
}
data "kestrane_database_snapshot" "several" {
  name = "nightly"
}
)");
  auto r = ws_.plan();
  EXPECT_EQ(planOutcome(r), PlanOutcome::Failed);
  const std::string text = r.all();
  EXPECT_NE(
      text.find("Error: Your query returned no results. Please change your search criteria and try again."),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Error: Your query returned more than one result (found 3 entries). Please try a more "
                      "specific search criteria."),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace e2e
