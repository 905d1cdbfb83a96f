/*
 * Runs checkStorageDeleted with two errors in turn: an unrelated one comes back prefixed with the
 * kind and id, as in "container box: connection reset", while a Swift not-found clears the id and
 * yields no error.
 */
#include "kestrane/storage/storage_deleted.h"

#include <gtest/gtest.h>

#include "../sim_fixture.h"
#include "net/swift.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;

TEST(StorageDeletedTest, StorageNotFoundRemovesOtherErrorsAreWrapped) {
  tf::Resource r;
  r.schema["name"] = {.type = tf::ValueType::String, .optional = true};
  Data d(r, {{"id", str("box")}}, {{"id", str("box")}}, false);
  auto other = checkStorageDeleted(*d, kx::Error("connection reset"), "container");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->message(), "container box: connection reset");
  EXPECT_EQ(d->id(), "box");

  // Comes second because it empties the id that the first message needs.
  EXPECT_FALSE(
      checkStorageDeleted(*d, kx::Error::of(net::SwiftNotFoundError("HEAD", "http://x/box")), "container"));
  EXPECT_EQ(d->id(), "");
}

}  // namespace
}  // namespace kestrane
