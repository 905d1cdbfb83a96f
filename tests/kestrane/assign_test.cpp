/*
 * Checks the helpers that copy attributes from resource data into the optional fields of API
 * requests, plus the conversion of float seconds to a time point. A small schema made by fields()
 * stands in for a real resource, and no simulator is started. Most cases turn on whether a field
 * is left unset or set to an empty value.
 */
#include "kestrane/assign.h"

#include <gtest/gtest.h>

#include "api/enums/accountstatus/accountstatus.h"
#include "sim_fixture.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;

// One optional attribute for each kind the helpers read. The set also needs an element type, held
// through a shared pointer.
tf::Resource fields() {
  tf::Resource r;
  r.schema["text"] = {.type = tf::ValueType::String, .optional = true};
  r.schema["count"] = {.type = tf::ValueType::Int, .optional = true};
  r.schema["flag"] = {.type = tf::ValueType::Bool, .optional = true};
  r.schema["status"] = {.type = tf::ValueType::String, .optional = true};
  tf::Attribute set{.type = tf::ValueType::Set, .optional = true};
  set.elem = std::make_shared<tf::Attribute>(tf::Attribute{.type = tf::ValueType::String});
  r.schema["names"] = set;
  return r;
}

tf::Value num(int64_t n) { return tf::Value::number(n); }
tf::Value names(std::vector<std::string> v) {
  std::vector<tf::Value> els;
  for (auto& s : v) els.push_back(tf::Value::string(s));
  return tf::Value::set(tf::Type::string(), els);
}

TEST(AssignTest, ChangedAttributesOnly) {
  // text and count removed, flag unchanged.
  Data d(fields(),
         {{"id", str("x")}, {"text", str("old")}, {"count", num(7)}, {"flag", tf::Value::boolean(true)}},
         {{"id", str("x")}, {"flag", tf::Value::boolean(true)}}, false);
  std::optional<std::string> text;
  std::optional<uint32_t> count;
  std::optional<bool> flag;
  assignString(*d, text, "text");
  assignInt(*d, count, "count");
  assignBool(*d, flag, "flag");
  // Text and count were in the prior state but not in the plan, so they count as changed and are
  // set to their zero values. Flag didn't change and stays unset, which keeps it out of a request.
  EXPECT_EQ(text, std::optional<std::string>(""));
  EXPECT_EQ(count, std::optional<uint32_t>(0));
  EXPECT_EQ(flag, std::nullopt);
}

TEST(AssignTest, ByteKeepsLowBitsAndSetsDropEmptyTexts) {
  Data d(fields(), {}, {{"count", num(300)}, {"names", names({"b", "", "a"})}}, true);
  std::optional<uint8_t> byte;
  assignByte(*d, byte, "count");
  // 300 is 256 + 44, so the low eight bits hold 44; the value is neither clamped to 255 nor
  // refused.
  EXPECT_EQ(byte, std::optional<uint8_t>(44));
  std::optional<std::vector<std::string>> list;
  assignStringSet(*d, list, "names");
  ASSERT_TRUE(list.has_value());
  // Of the three texts the empty one is dropped, leaving a and b.
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(sliceFromStringSet(*d, "names").size(), 2u);
}

TEST(AssignTest, EnumIgnoresUnknownTexts) {
  api::accountstatus::Enum status{};
  Data bad(fields(), {}, {{"status", str("sleeping")}}, true);
  assignEnum(*bad, status, "status");
  // The unknown text leaves the field at the value it had before the call, and no error is raised.
  EXPECT_EQ(status, api::accountstatus::Enum{});
  Data good(fields(), {}, {{"status", str("suspended")}}, true);
  assignEnum(*good, status, "status");
  EXPECT_EQ(status, api::accountstatus::Enum::Suspended);
}

TEST(AssignTest, TimeFromFloatCarriesNegativeFractions) {
  using namespace std::chrono;
  EXPECT_EQ(timeFromFloat(1.5).time_since_epoch(), nanoseconds(1'500'000'000));
  // The fraction keeps the sign of the whole: -1 second and -0.5 second make -1,500,000,000
  // nanoseconds, not -500,000,000.
  EXPECT_EQ(timeFromFloat(-1.5).time_since_epoch(), nanoseconds(-1'500'000'000));
  EXPECT_EQ(timeFromFloat(0).time_since_epoch(), nanoseconds(0));
}

}  // namespace
}  // namespace kestrane
