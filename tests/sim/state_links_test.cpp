/*
 * Exercises lookups by link field and memoised text against a state that keeps changing. The
 * fixture seeds volumes linked by a string and server groups linked by an array; the tests change
 * them through the mutable object and read them through a const view. A call to beginSection()
 * marks the point after which pointers handed out earlier no longer count as possibly written, so
 * results can be kept from there on.
 */
#include <gtest/gtest.h>

#include <utility>

#include "sim/state.h"

namespace sim {
namespace {

std::vector<std::string> ids(const std::vector<const Json*>& objects) {
  std::vector<std::string> out;
  for (const Json* o : objects) out.push_back(o->value("id", ""));
  return out;
}

using Ids = std::vector<std::string>;

class StateLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.put("volumes", Json{{"id", "vol-1"}, {"_server", "srv-1"}});
    state_.put("volumes", Json{{"id", "vol-2"}, {"_server", "srv-2"}});
    state_.put("volumes", Json{{"id", "vol-3"}, {"_server", "srv-1"}});
    // The repeated srv-1 is deliberate: a lookup for it must still list grp-1 once.
    state_.put("server_groups", Json{{"id", "grp-1"}, {"_servers", {"srv-1", "srv-1", "srv-2"}}});
    state_.put("server_groups", Json{{"id", "grp-2"}, {"_servers", {"srv-2"}}});
  }
  // Only const members can be called on this view, so a read cannot pick an overload that hands
  // out writable pointers.
  const State& read() const { return std::as_const(state_); }
  State state_;
};

TEST_F(StateLinksTest, StringAndArrayFieldsLinkInCreationOrderOnce) {
  state_.beginSection();
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-1")), (Ids{"vol-1", "vol-3"}));
  EXPECT_EQ(ids(read().linked("server_groups", "_servers", "srv-1")), (Ids{"grp-1"}));
  EXPECT_EQ(ids(read().linked("server_groups", "_servers", "srv-2")), (Ids{"grp-1", "grp-2"}));
  EXPECT_TRUE(read().linked("volumes", "_server", "srv-9").empty());
  EXPECT_TRUE(read().linked("nothing", "_server", "srv-1").empty());
}

// An index built before a change must never answer after it, whether the change is
// made in the same locked section or a later one.
TEST_F(StateLinksTest, ChangesThroughPointersAreSeen) {
  state_.beginSection();
  ASSERT_EQ(ids(read().linked("volumes", "_server", "srv-2")), (Ids{"vol-2"}));  // index built

  Json* moved = state_.find("volumes", "vol-1");
  (*moved)["_server"] = "srv-2";
  // vol-1 comes first although it joined srv-2 last: the order is that of creation, not of
  // linking.
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-2")), (Ids{"vol-1", "vol-2"}));
  // Written again after that read, still in the same section.
  (*moved)["_server"] = "srv-3";
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-3")), (Ids{"vol-1"}));

  state_.beginSection();
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-1")), (Ids{"vol-3"}));
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-3")), (Ids{"vol-1"}));

  state_.beginSection();
  ASSERT_TRUE(state_.erase("volumes", "vol-3"));
  state_.put("volumes", Json{{"id", "vol-4"}, {"_server", "srv-1"}});
  state_.beginSection();
  // vol-1 now links to srv-3 and vol-3 is erased, which leaves only the new vol-4.
  EXPECT_EQ(ids(read().linked("volumes", "_server", "srv-1")), (Ids{"vol-4"}));

  for (Json* g : state_.all("server_groups")) (*g)["_servers"] = Json::array();
  state_.beginSection();
  EXPECT_TRUE(read().linked("server_groups", "_servers", "srv-2").empty());
}

TEST_F(StateLinksTest, MemosLastUntilTheNextChange) {
  int made = 0;
  // The counter shows in the text whether render ran again or a kept result came back.
  auto render = [&] { return "text " + std::to_string(++made); };
  state_.beginSection();
  EXPECT_EQ(read().memo("k", render), "text 1");
  state_.beginSection();
  EXPECT_EQ(read().memo("k", render), "text 1");

  (*state_.find("volumes", "vol-1"))["name"] = "changed";
  EXPECT_EQ(read().memo("k", render), "text 2");  // not kept while pointers may be written
  EXPECT_EQ(read().memo("k", render), "text 3");
  // Texts 2 and 3 were not kept, so the first read here renders once more and the second reuses
  // it.
  state_.beginSection();
  EXPECT_EQ(read().memo("k", render), "text 4");
  EXPECT_EQ(read().memo("k", render), "text 4");
}

}  // namespace
}  // namespace sim
