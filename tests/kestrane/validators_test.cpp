#include "kestrane/validators.h"

#include <gtest/gtest.h>

#include <string>

#include "common/limits.h"

namespace kestrane {
namespace {

tf::ValidationResult validateText(tf::ValidationResult (*fn)(const tf::Value&, const std::string&),
                                  const std::string& text) {
  return fn(tf::Value::string(text), "data.key");
}

TEST(ValidatorsTest, ValidateJSONObject) {
  EXPECT_TRUE(validateText(validateJSONObject, "{}").errors.empty());
  EXPECT_TRUE(validateText(validateJSONObject, "null").errors.empty());
  EXPECT_TRUE(validateText(validateJSONObject, " {\"a\": [1, {\"b\": null}]} ").errors.empty());

  auto empty = validateText(validateJSONObject, "");
  ASSERT_EQ(empty.errors.size(), 1u);
  EXPECT_EQ(empty.errors[0], "\"data.key\" value must not be empty");

  for (const char* bad : {"[1,2]", "3", "\"text\"", "{\"a\":", "{} {}", "{}x"}) {
    auto r = validateText(validateJSONObject, bad);
    ASSERT_EQ(r.errors.size(), 1u) << bad;
    EXPECT_TRUE(r.errors[0].starts_with("\"data.key\" must be a JSON object: ")) << r.errors[0];
  }
  for (const char* notJSON : {"{\"a\":", "{} {}", "{}x", "not json"}) {
    auto r = validateText(validateJSONObject, notJSON);
    ASSERT_EQ(r.errors.size(), 1u) << notJSON;
    EXPECT_EQ(r.errors[0], "\"data.key\" must be a JSON object: the text is not valid JSON") << notJSON;
  }
}

TEST(ValidatorsTest, NormalizeJSONStringSortsAndCompacts) {
  EXPECT_EQ(normalizeJSONString("{ \"b\" : 1,\n  \"a\": [1, 2] }"), "{\"a\":[1,2],\"b\":1}");
  EXPECT_EQ(normalizeJSONString("{\"a\":1,\"b\":2}"), normalizeJSONString("{\"b\":2,\"a\":1}"));
  EXPECT_EQ(normalizeJSONString(""), "");
  EXPECT_EQ(normalizeJSONString("{broken"), "{broken");
}

// A document deeper than any real one is refused by validation and left as written by the
// state function, instead of overflowing the stack.
TEST(ValidatorsTest, DeepDocumentsAreRefusedNotRecursedInto) {
  auto nested = [](int depth) {
    std::string s = "{\"k\":";
    for (int i = 1; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
  };
  const std::string atLimit = nested(kx::kMaxNestingDepth);
  EXPECT_TRUE(validateText(validateJSONObject, atLimit).errors.empty());
  EXPECT_EQ(normalizeJSONString(" " + atLimit), atLimit);
  for (const auto& deep : {nested(kx::kMaxNestingDepth + 1), nested(100000)}) {
    auto r = validateText(validateJSONObject, deep);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "\"data.key\" must be a JSON object: JSON is nested more than 1000 levels deep");
    EXPECT_EQ(normalizeJSONString(deep), deep);
  }
}

TEST(ValidatorsTest, DiffSuppressJSONObjectOnlyForEmptyObjects) {
  tf::ResourceData d(nullptr);  // not consulted
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "", "{}", d));
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "{}", "", d));
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "{}", "{}", d));
  EXPECT_FALSE(diffSuppressJSONObject("data.k", "{}", "{\"a\":1}", d));
  EXPECT_FALSE(diffSuppressJSONObject("data.k", "{\"a\":1}", "", d));
}

TEST(ValidatorsTest, ValidateCronStringWrapsParserError) {
  EXPECT_TRUE(validateText(validateCronString, "").errors.empty());
  EXPECT_TRUE(validateText(validateCronString, "0 3 * * *").errors.empty());
  auto r = validateText(validateCronString, "0 3 * *");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "\"data.key\" not a valid Cron: missing field(s)");
}

TEST(FirewallTargetTest, AcceptsAnyOfSixForms) {
  auto validate = stringIsValidFirewallTarget();
  for (const char* ok :
       {"any", "srv-abcde", "grp-abcde", "lba-abcde", "10.0.0.0/8", "2001:db8::/32", "192.168.1.1", "::1"})
    EXPECT_TRUE(validate(tf::Value::string(ok), "destination").ok()) << ok;
  auto r = validate(tf::Value::string("ANY"), "destination");
  EXPECT_EQ(r.errors.size(), 6u);
  EXPECT_NE(r.errors[1].find("must be a valid server ID"), std::string::npos) << r.errors[1];
}

}  // namespace
}  // namespace kestrane
