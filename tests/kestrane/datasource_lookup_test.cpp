/*
 * Tests the generic data source reads, plain and most recent, over a list that the test itself
 * supplies. Each read lists the records, filters them with a predicate built from the name
 * argument, and passes a single chosen record to a setter that stores its ID. Tests fill records
 * or failWith first and then compare outcome(), which is either the chosen ID or the first error's
 * summary. The lists and sets counters show whether the reader and the setter were reached.
 */
#include "kestrane/datasource_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/database_snapshots.h"
#include "datasources/data_source_fixture.h"
#include "log_capture.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

using api::DatabaseSnapshot;
using testing::flag;
using testing::kNoResults;
using testing::moreThanOne;
using testing::str;

// Passing nullopt leaves CreatedAt unset, which is how the tests make a record without a creation
// time.
DatabaseSnapshot snapshot(std::string id, std::string name, std::optional<std::string> createdAt) {
  DatabaseSnapshot s;
  s.ID = std::move(id);
  s.Name = std::move(name);
  if (createdAt) s.CreatedAt = api::parseTime(*createdAt);
  return s;
}

// The generic reads over a list the test hands out, with a stand-in data source whose
// `name` argument is searched for in the records' names.
class LookupTest : public testing::DataSourceTest {
 protected:
  // The callbacks capture the fixture, so records and failWith are looked up when the read runs,
  // not when the resource is built. The returned resource must therefore not outlive the fixture.
  tf::Resource dataSource(bool recent) {
    tf::Resource r;
    // most_recent defaults to false, so leaving it out must behave the same as setting it to
    // false.
    r.schema = {
        {"name", tf::attr::string("name").optional().computed()},
        {"most_recent", tf::attr::boolean("newest").optional().defaultValue(tf::Value::boolean(false))}};
    ListReader<DatabaseSnapshot> reader =
        [this](const api::Client&, const kx::Context&) -> kx::Result<std::vector<DatabaseSnapshot>> {
      ++lists;
      if (failWith) return kx::fail(*failWith);
      return records;
    };
    // Storing only the ID is enough for outcome() to tell which record was chosen. The counter
    // lets tests prove that an error path never got this far.
    AttributeSetter<DatabaseSnapshot> setter = [this](tf::ResourceData& d, const DatabaseSnapshot& s) {
      ++sets;
      d.setId(s.ID);
      return tf::Diagnostics{};
    };
    // The pattern is captured by value because the predicate is used after this function has
    // returned. A bad pattern is reported through the diagnostics returned beside the predicate.
    FinderGenerator<DatabaseSnapshot> finder = [](const tf::ResourceData& d) {
      tf::Diagnostics diags;
      auto name = SearchPattern::fromArgument(d, "name", diags);
      return std::pair{
          Predicate<DatabaseSnapshot>([name](const DatabaseSnapshot& s) { return name.matches(s.Name); }),
          std::move(diags)};
    };
    r.read = recent ? dataSourceKestraneRecentRead<DatabaseSnapshot>(reader, "Widget", setter, finder)
                    : dataSourceKestraneRead<DatabaseSnapshot>(reader, "Widget", setter, finder);
    return r;
  }

  std::vector<DatabaseSnapshot> records;
  std::optional<std::string> failWith;
  // GoogleTest builds a new fixture for each test, so both counters start at zero every time.
  int lists = 0, sets = 0;
};

TEST_F(LookupTest, NoMatchAndSeveralMatchesAreErrorsWithEmptyDetail) {
  records = {snapshot("dbi-aaaaa", "nightly", "2024-06-01T02:00:00Z"),
             snapshot("dbi-bbbbb", "nightly", "2024-06-02T02:00:00Z")};
  for (bool recent : {false, true}) {
    SCOPED_TRACE(recent ? "recent read" : "read");
    auto none = read(dataSource(recent), {{"name", str("weekly")}});
    ASSERT_EQ(none.diags.size(), 1u);
    EXPECT_EQ(none.diags[0].severity, tf::Diagnostic::Severity::Error);
    EXPECT_EQ(none.diags[0].summary, kNoResults);
    EXPECT_EQ(none.diags[0].detail, "");

    // Covers most_recent left out and set to false; both must report the two matches as an error,
    // even in the recent read.
    for (auto mostRecent : {std::optional<bool>{}, std::optional<bool>{false}}) {
      std::map<std::string, tf::Value> config{{"name", str("nightly")}};
      if (mostRecent) config["most_recent"] = flag(*mostRecent);
      auto two = read(dataSource(recent), config);
      ASSERT_EQ(two.diags.size(), 1u);
      EXPECT_EQ(two.diags[0].summary, moreThanOne(2));
      EXPECT_EQ(two.diags[0].detail, "");
    }
  }
  // The plain read never narrows, whatever the configuration holds.
  EXPECT_EQ(read(dataSource(false), {{"name", str("nightly")}, {"most_recent", flag(true)}}).outcome(),
            moreThanOne(2));
  // None of the reads above found a single record, so the setter must not have run at all.
  EXPECT_EQ(sets, 0);
}

TEST_F(LookupTest, EmptyCollectionHasNoResults) {
  EXPECT_EQ(read(dataSource(false), {}).outcome(), kNoResults);
  // With most_recent set, the empty list has to be caught before a newest record is picked, as
  // there is none to pick.
  EXPECT_EQ(read(dataSource(true), {{"most_recent", flag(true)}}).outcome(), kNoResults);
}

TEST_F(LookupTest, MostRecentPicksTheNewestWhateverTheListOrder) {
  std::vector<DatabaseSnapshot> base = {snapshot("dbi-older", "nightly", "2024-06-01T02:00:00Z"),
                                        snapshot("dbi-newer", "nightly", "2024-06-03T02:00:00Z"),
                                        snapshot("dbi-midle", "nightly", "2024-06-02T02:00:00Z")};
  // next_permutation visits every order only when it starts from the sorted one. Sorting and
  // stepping both go by ID, and three distinct IDs give six orders.
  std::ranges::sort(base, {}, &DatabaseSnapshot::ID);
  do {
    records = base;
    // A new capture for each order keeps log lines from an earlier pass from satisfying the
    // checks.
    testing::LogCapture log;
    auto r = read(dataSource(true), {{"name", str("nightly")}, {"most_recent", flag(true)}});
    EXPECT_EQ(r.outcome(), "dbi-newer");
    EXPECT_TRUE(log.has("[DEBUG] Multiple results found and `most_recent` is set"));
    EXPECT_TRUE(log.has("[DEBUG] Single Widget found"));
  } while (std::ranges::next_permutation(base, {}, &DatabaseSnapshot::ID).found);
}

TEST_F(LookupTest, RecordsWithoutCreationTimeAreTheOldest) {
  // Missing times must not count as the epoch: a record from before 1970 is newer.
  records = {snapshot("dbi-notim", "a", std::nullopt), snapshot("dbi-1969x", "a", "1969-07-20T20:17:00Z"),
             snapshot("dbi-notm2", "a", std::nullopt)};
  // No name is configured, so all three records match and only the creation times decide.
  EXPECT_EQ(read(dataSource(true), {{"most_recent", flag(true)}}).outcome(), "dbi-1969x");

  records = {snapshot("dbi-notim", "a", std::nullopt), snapshot("dbi-notm2", "a", std::nullopt)};
  EXPECT_EQ(read(dataSource(true), {{"most_recent", flag(true)}}).outcome(), "dbi-notim")
      << "ties keep the API order";
}

TEST_F(LookupTest, MostRecentReordersNewestFirst) {
  std::vector<DatabaseSnapshot> list = {
      snapshot("dbi-b", "", "2024-01-02T00:00:00Z"), snapshot("dbi-n", "", std::nullopt),
      snapshot("dbi-c", "", "2024-01-03T00:00:00Z"), snapshot("dbi-a", "", "2024-01-01T00:00:00Z")};
  // mostRecent returns the newest record and also reorders the list it is given, so the order is
  // checked on the same vector afterwards. The undated record must end up last, behind the oldest
  // dated one.
  EXPECT_EQ(mostRecent(list).ID, "dbi-c");
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s.ID);
  EXPECT_EQ(order, (std::vector<std::string>{"dbi-c", "dbi-b", "dbi-a", "dbi-n"}));
}

TEST_F(LookupTest, BadExpressionStopsBeforeAnyMatchEvenOnAnEmptyList) {
  for (bool recent : {false, true}) {
    testing::LogCapture log;
    // The records list is empty here, yet the result must be the pattern error and not the
    // no-results message. That holds only if the finder's diagnostics are checked before matching.
    auto r = read(dataSource(recent), {{"name", str("[abc")}});
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(r.diags[0].summary, "missing ]: [abc");
    EXPECT_EQ(r.diags[0].path, (tf::AttributePath{tf::PathStep::attribute("name")}));
    EXPECT_TRUE(r.state.attr("id") == nullptr || r.state.attr("id")->isNull());
  }
  EXPECT_EQ(sets, 0);
}

TEST_F(LookupTest, ListFailureIsOneDiagnosticAndLogsTheCall) {
  failWith = "connection refused";
  testing::LogCapture log;
  auto r = read(dataSource(true), {{"name", str("nightly")}});
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "connection refused");
  // This line is expected although the listing fails, so the log shows which read was under way.
  EXPECT_TRUE(log.has("[DEBUG] Widget data read called. Retrieving object list"));
  EXPECT_EQ(sets, 0);
}

TEST_F(LookupTest, SingleMatchIsWrittenAndLogged) {
  records = {snapshot("dbi-aaaaa", "nightly", "2024-06-01T02:00:00Z"),
             snapshot("dbi-bbbbb", "weekly", std::nullopt)};
  testing::LogCapture log;
  // The name is a regular expression: ^week matches the start of weekly and not nightly.
  auto r = read(dataSource(false), {{"name", str("^week")}});
  EXPECT_EQ(r.outcome(), "dbi-bbbbb");
  EXPECT_TRUE(log.has("[DEBUG] Single Widget found"));
  auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) {
    return l.starts_with("[DEBUG] {") && l.find("ID:dbi-bbbbb") != std::string::npos;
  })) << "the chosen record is logged";
  // One read must fetch the list just once.
  EXPECT_EQ(lists, 1);
}

TEST(CreationTimeText, WholeSecondsInUTCOrEmpty) {
  // The +02:00 offset turns 10:20:30.75 into 08:20:30 in UTC. The fraction is cut off, as rounding
  // would give 31 seconds.
  EXPECT_EQ(creationTimeText(api::parseTime("2024-05-01T10:20:30.75+02:00")), "2024-05-01T08:20:30Z");
  EXPECT_EQ(creationTimeText(std::nullopt), "");
}

}  // namespace
}  // namespace kestrane
