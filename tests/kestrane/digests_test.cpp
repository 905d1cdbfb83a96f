#include "kestrane/digests.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

TEST(DigestsTest, UserDataHashSumIsLowerHexSha1) {
  EXPECT_EQ(userDataHashSum(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(userDataHashSum("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashString(tf::Value::string("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashString(tf::Value::number(int64_t{3})), "");
}

TEST(DigestsTest, Base64PassesEncodedTextThrough) {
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
    EXPECT_EQ(base64EncodeUnlessEncoded(c.in), c.out) << c.in;
  }
}

TEST(DigestsTest, HashcodeStringIsNonNegativeCrc32) {
  EXPECT_EQ(hashcodeString(""), 0);
  // crc32("hello") = 0x3610a686, positive as a signed value.
  EXPECT_EQ(hashcodeString("hello"), 0x3610a686);
  // crc32("a") = 0xe8b7be43, negative as a signed value: the hash is its negation.
  EXPECT_EQ(hashcodeString("a"), -static_cast<int32_t>(0xe8b7be43u));
}

}  // namespace
}  // namespace kestrane
