/*
 * Runs the image data source's read against a simulated account and compares what comes back as
 * text. A table takes the filter arguments rule by rule and expects either an image identifier or
 * an error summary. The remaining tests check the attributes written for the chosen image, an
 * image stored without its optional fields, and a list request that fails. The data source and the
 * simulator both come from the fixture, so a test only supplies the configuration and, where
 * needed, an extra object or a fault.
 */
#include "kestrane/datasources/image.h"

#include <gtest/gtest.h>

#include "data_source_fixture.h"

namespace kestrane {
namespace {

using testing::flag;
using testing::kNoResults;
using testing::moreThanOne;
using testing::num;
using testing::str;

// GoogleTest builds a new fixture object for every TEST_F, so each test reads through its own data
// source.
class ImageDataSourceTest : public testing::DataSourceTest {
 protected:
  tf::Resource dataSource = dataSourceKestraneImage();
};

struct Case {
  const char* what;
  std::map<std::string, tf::Value> config;
  std::string outcome;  // the chosen image, or the error's summary
};

// Every rule of the image predicate against the seed's images.
TEST_F(ImageDataSourceTest, ArgumentsFilterTheImages) {
  // Many rows are pairs that differ in one argument. "^debian" alone matches three images and is
  // refused, and adding most_recent true settles on img-deb32. For public, official and min_ram a
  // false or zero value filters nothing, whereas compatibility_mode false behaves like leaving it
  // unset and still hides img-ub32i. Images that state no min_ram or ancestor pass those two
  // filters: "jammy" with min_ram 1024 still finds img-3ikco. Only name and description are tried
  // as expressions; source and username must match in full, so "windows-2022" does not find
  // "windows-2022.img".
  const Case cases[] = {
      {"a bare word matches anywhere", {{"name", str("2022")}}, "img-w1n22"},
      {"a caret anchors at the start", {{"name", str("^2022")}}, kNoResults},
      {"description is searched too", {{"description", str("32-bit")}}, "img-deb32"},
      {"several matches", {{"name", str("^debian")}}, moreThanOne(3)},
      {"several matches, newest", {{"name", str("^debian")}, {"most_recent", flag(true)}}, "img-deb32"},
      {"exact arch", {{"name", str("bookworm")}, {"arch", str("x86_64")}}, "img-deb12"},
      {"deleted never matches", {{"name", str("old-snapshot")}}, kNoResults},
      {"even when asked for", {{"name", str("old-snapshot")}, {"status", str("deleted")}}, kNoResults},
      {"failed never matches", {{"name", str("broken")}}, kNoResults},
      {"deprecated passes the gate", {{"name", str("ubuntu")}, {"status", str("deprecated")}}, "img-f0c4l"},
      {"status must equal", {{"name", str("focal")}, {"status", str("available")}}, kNoResults},
      {"compatibility mode unset hides such images", {{"name", str("jammy")}}, "img-3ikco"},
      {"compatibility mode true finds only them",
       {{"name", str("jammy")}, {"compatibility_mode", flag(true)}},
       "img-ub32i"},
      {"compatibility mode false",
       {{"name", str("jammy")}, {"compatibility_mode", flag(false)}},
       "img-3ikco"},
      {"public false does not filter",
       {{"name", str("^web")}, {"public", flag(false)}, {"most_recent", flag(true)}},
       "img-snp02"},
      {"public true filters", {{"name", str("^web")}, {"public", flag(true)}}, kNoResults},
      {"official false does not filter",
       {{"name", str("^web")}, {"official", flag(false)}, {"most_recent", flag(true)}},
       "img-snp02"},
      {"official true filters", {{"name", str("^web")}, {"official", flag(true)}}, kNoResults},
      {"min_ram 0 does not filter", {{"name", str("windows")}, {"min_ram", num(0)}}, "img-w1n22"},
      {"min_ram equal", {{"name", str("windows")}, {"min_ram", num(2048)}}, "img-w1n22"},
      {"min_ram different", {{"name", str("windows")}, {"min_ram", num(1024)}}, kNoResults},
      {"min_ram passes images stating none", {{"name", str("jammy")}, {"min_ram", num(1024)}}, "img-3ikco"},
      {"ancestor equal",
       {{"ancestor_id", str("img-3ikco")}, {"source_trigger", str("schedule")}},
       "img-snp02"},
      {"ancestor different", {{"name", str("^web")}, {"ancestor_id", str("img-zzzzz")}}, kNoResults},
      {"ancestor passes images without one",
       {{"name", str("windows")}, {"ancestor_id", str("img-zzzzz")}},
       "img-w1n22"},
      {"source is exact", {{"source", str("windows-2022.img")}}, "img-w1n22"},
      {"source is not searched", {{"source", str("windows-2022")}}, kNoResults},
      {"username is exact", {{"username", str("Administrator")}}, "img-w1n22"},
      {"username is case-sensitive", {{"username", str("administrator")}}, kNoResults},
      {"licence name", {{"licence_name", str("Windows Server 2022 Standard")}}, "img-w1n22"},
      {"owner", {{"owner", str("acc-43ks4")}, {"most_recent", flag(true)}}, "img-snp02"},
      {"source type", {{"source_type", str("snapshot")}, {"source_trigger", str("manual")}}, "img-snp01"},
      {"bad expression", {{"name", str("ubuntu-(jammy")}}, "missing ): ubuntu-(jammy"},
      {"bad description expression", {{"description", str("[")}}, "missing ]: ["},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row it was. A bad expression also ends up here as text, the parser's complaint
    // followed by the expression itself.
    EXPECT_EQ(read(dataSource, c.config).outcome(), c.outcome) << c.what;
  }
}

TEST_F(ImageDataSourceTest, WritesEveryAttributeOfTheChosenImage) {
  // most_recent does two jobs: it settles the choice should the prefix match several images, and
  // it is an argument whose value has to survive the read, as the last entry below expects.
  auto r = read(dataSource, {{"name", str("^web-snap")}, {"most_recent", flag(true)}});
  // The message after << is evaluated only when the assertion fails, so diags[0] is not touched
  // while the list is empty.
  ASSERT_FALSE(r.diags.hasError()) << r.diags[0].summary;
  // The result is compared as text, so numbers and booleans appear as "25600" and "true". An
  // absent licence is the empty text here, not "<null>".
  const std::map<std::string, std::string> want = {
      {"id", "img-snp02"},
      {"name", "web-snapshot"},
      {"username", "ubuntu"},
      {"status", "available"},
      {"locked", "true"},
      {"description", "newer snapshot of web"},
      {"arch", "x86_64"},
      {"created_at", "2024-07-01T08:00:00Z"},
      {"official", "false"},
      {"public", "false"},
      {"owner", "acc-43ks4"},
      {"source", "srv-wb001"},
      {"source_trigger", "schedule"},
      {"source_type", "snapshot"},
      {"virtual_size", "25600"},
      {"disk_size", "1901"},
      {"compatibility_mode", "false"},
      {"licence_name", ""},
      {"min_ram", "1024"},
      {"ancestor_id", "img-3ikco"},
      {"most_recent", "true"},
  };
  // The key goes into the message because two differing values alone would not tell which
  // attribute is wrong.
  for (const auto& [key, value] : want) EXPECT_EQ(r[key], value) << key;
}

TEST_F(ImageDataSourceTest, ImageWithoutOptionalFieldsStillReads) {
  // No creation time, minimum RAM or ancestor: nothing is invented for them.
  ASSERT_TRUE(sim->putObject("images", {{"id", "img-bare0"},
                                        {"name", "bare"},
                                        {"status", "available"},
                                        {"arch", "x86_64"},
                                        {"compatibility_mode", false},
                                        {"_account", "acc-43ks4"}})
                  .has_value());
  // Anchoring both ends keeps the match to the image just stored, even if another one merely
  // contains the word.
  auto r = read(dataSource, {{"name", str("^bare$")}});
  ASSERT_FALSE(r.diags.hasError()) << r.diags[0].summary;
  EXPECT_EQ(r["id"], "img-bare0");
  // The two kinds of absence differ: a missing creation time reads as empty text, while a missing
  // min_ram or ancestor_id stays null. A null min_ram can therefore be told apart from a real 0.
  EXPECT_EQ(r["created_at"], "");
  EXPECT_EQ(r["min_ram"], "<null>");
  EXPECT_EQ(r["ancestor_id"], "<null>");
  EXPECT_EQ(r["source_type"], "") << "a code without text is the empty text";
}

TEST_F(ImageDataSourceTest, ListErrorBecomesTheAPIDiagnostic) {
  // The fault answers the list request itself, so the read fails before there is any image to
  // filter. The error_name in the body is expected as the summary and the errors entry as the
  // detail.
  sim->addFault({.method = "GET",
                 .pathPattern = "/1.0/images",
                 .count = 1,
                 .status = 403,
                 .body = R"({"error_name":"forbidden","errors":["not for you"]})"});
  auto r = read(dataSource, {{"name", str("ubuntu")}});
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "forbidden");
  EXPECT_EQ(r.diags[0].detail, "not for you");
}

}  // namespace
}  // namespace kestrane
