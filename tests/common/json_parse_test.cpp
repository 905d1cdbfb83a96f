// Outside JSON is parsed without recursion: past the nesting limit it fails, naming the
// outermost member it was under, and a document at the limit still walks and dumps.
#include "common/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  return s + std::string(depth, '}');
}

TEST(ParseJSON, RefusesNestingPastTheLimitWithoutRecursing) {
  const int limit = kx::kMaxNestingDepth;
  struct Case {
    std::string text;
    bool ok;
    std::string key;  // of the JSONTooDeep failure
  };
  const Case cases[] = {
      {nestedArrays(limit), true, ""},
      {nestedObjects(limit), true, ""},
      {nestedArrays(limit + 1), false, ""},
      {nestedObjects(limit + 1), false, "a"},
      {"{\"ok\":1,\"data\":" + nestedArrays(100000) + "}", false, "data"},
      {nestedObjects(100000), false, "a"},
      {std::string(100000, '['), false, ""},  // cut short as well: depth is what is reported
  };
  for (const auto& c : cases) {
    auto j = kx::parseJSON(c.text);
    ASSERT_EQ(j.has_value(), c.ok) << c.text.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(j->dump().size(), c.text.size());  // dumping what was accepted is safe too
      continue;
    }
    const auto* deep = j.error().find<kx::JSONTooDeep>();
    ASSERT_NE(deep, nullptr) << j.error().message();
    EXPECT_EQ(deep->Key, c.key);
    EXPECT_NE(j.error().message().find("JSON is nested more than 1000 levels deep"), std::string::npos);
  }
}

TEST(ParseJSON, MalformedTextFailsWithOneMessage) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "\"\xff\""}) {
    auto j = kx::parseJSON(text);
    ASSERT_FALSE(j.has_value()) << text;
    EXPECT_EQ(j.error().message(), "the text is not valid JSON");
    EXPECT_EQ(j.error().find<kx::JSONTooDeep>(), nullptr);
  }
  auto ordered = kx::parseJSON<nlohmann::ordered_json>(R"({"b":1,"a":[2]})");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->dump(), R"({"b":1,"a":[2]})");
}

}  // namespace
