#include "kestrane/util.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

tf::ValidationResult validateText(tf::ValidationResult (*fn)(const tf::Value&, const std::string&),
                                  const std::string& text) {
  return fn(tf::Value::string(text), "data.key");
}

TEST(UtilTest, UserDataHashSumIsLowerHexSha1) {
  EXPECT_EQ(userDataHashSum(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(userDataHashSum("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashString(tf::Value::string("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashString(tf::Value::number(int64_t{3})), "");
}

TEST(UtilTest, Base64PassesEncodedTextThrough) {
  struct Case {
    std::string in;
    bool encoded;
    std::string out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", true, ""},
           {"aGVsbG8=", true, "aGVsbG8="},
           {"aGVs\nbG8=\r\n", true, "aGVs\nbG8=\r\n"},  // line breaks are skipped
           {"abcd", true, "abcd"},                      // a plain word that happens to be Base64
           {"hello", false, "aGVsbG8="},
           {"#!/bin/sh", false, "IyEvYmluL3No"},
           {"ab=c", false, "YWI9Yw=="},  // padding inside
           {"a===", false, "YT09PQ=="},
           {"ab", false, "YWI="},
       }) {
    EXPECT_EQ(isBase64Encoded(c.in), c.encoded) << c.in;
    EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
  }
}

TEST(UtilTest, HashcodeStringIsNonNegativeCrc32) {
  EXPECT_EQ(HashcodeString(""), 0);
  // crc32("hello") = 0x3610a686, positive as a signed value.
  EXPECT_EQ(HashcodeString("hello"), 0x3610a686);
  // crc32("a") = 0xe8b7be43, negative as a signed value: the hash is its negation.
  EXPECT_EQ(HashcodeString("a"), -static_cast<int32_t>(0xe8b7be43u));
}

TEST(UtilTest, TimeFromFloatCarriesNegativeFractions) {
  using namespace std::chrono;
  EXPECT_EQ(timeFromFloat(1.5).time_since_epoch(), nanoseconds(1'500'000'000));
  EXPECT_EQ(timeFromFloat(-1.5).time_since_epoch(), nanoseconds(-1'500'000'000));
  EXPECT_EQ(timeFromFloat(0).time_since_epoch(), nanoseconds(0));
}

TEST(UtilTest, IdentifierPatterns) {
  struct Case {
    const IdentifierPattern& p;
    const char* text;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{
           {serverRegexp, "srv-abcde", true},
           {serverRegexp, "srv-abcdef", false},
           {serverRegexp, "xsrv-abcde", false},
           {zoneRegexp, "gb1s-a", true},
           {zoneRegexp, "gb1-b", true},
           {zoneRegexp, "zon-12345", true},
           {zoneRegexp, "gb1-c", false},
           {dnsNameRegexp, "www.example.com", true},
           {dnsNameRegexp, "a-b.c1", true},
           {dnsNameRegexp, "example", false},       // a single label
           {dnsNameRegexp, "Example.com", false},   // upper case
           {dnsNameRegexp, "example.com.", false},  // trailing dot
           {dnsNameRegexp, "-a.com", false},
           {dnsNameRegexp, "a.c", false},  // final label too short
           {portRangeRegexp, "80,443,8000-9000", true},
           {portRangeRegexp, "80 443", false},
           {icmpTypeRegexp, "echo-request", true},
           {icmpTypeRegexp, "Echo", false},
       }) {
    EXPECT_EQ(c.p.matches(c.text), c.ok) << c.p.pattern << " " << c.text;
  }
}

TEST(UtilTest, ValidateJSONObject) {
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
}

TEST(UtilTest, NormalizeJSONStringSortsAndCompacts) {
  EXPECT_EQ(normalizeJSONString("{ \"b\" : 1,\n  \"a\": [1, 2] }"), "{\"a\":[1,2],\"b\":1}");
  EXPECT_EQ(normalizeJSONString("{\"a\":1,\"b\":2}"), normalizeJSONString("{\"b\":2,\"a\":1}"));
  EXPECT_EQ(normalizeJSONString(""), "");
  EXPECT_EQ(normalizeJSONString("{broken"), "{broken");
}

TEST(UtilTest, DiffSuppressJSONObjectOnlyForEmptyObjects) {
  tf::ResourceData d(nullptr);  // not consulted
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "", "{}", d));
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "{}", "", d));
  EXPECT_TRUE(diffSuppressJSONObject("data.k", "{}", "{}", d));
  EXPECT_FALSE(diffSuppressJSONObject("data.k", "{}", "{\"a\":1}", d));
  EXPECT_FALSE(diffSuppressJSONObject("data.k", "{\"a\":1}", "", d));
}

TEST(UtilTest, ValidateCronStringWrapsParserError) {
  EXPECT_TRUE(validateText(ValidateCronString, "").errors.empty());
  EXPECT_TRUE(validateText(ValidateCronString, "0 3 * * *").errors.empty());
  auto r = validateText(ValidateCronString, "0 3 * *");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "\"data.key\" not a valid Cron: missing field(s)");
}

}  // namespace
}  // namespace kestrane
