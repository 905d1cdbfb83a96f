#include "tf/validators.h"

#include <gtest/gtest.h>

#include "common/base64.h"

namespace tf::validation {
namespace {

struct Case {
  const char* name;
  ValidateFunc fn;
  Value value;
  std::vector<std::string> errors;  // empty: accepted
};

TEST(ValidatorsTest, AcceptAndRejectWithGoMessages) {
  const auto s = [](const char* v) { return Value::string(v); };
  const auto n = [](int64_t v) { return Value::number(v); };
  const Case cases[] = {
      {"in slice", StringInSlice({"a", "b"}, false), s("b"), {}},
      {"in slice case",
       StringInSlice({"any"}, false),
       s("ANY"),
       {R"(expected k to be one of ["any"], got ANY)"}},
      {"in slice fold", StringInSlice({"any"}, true), s("ANY"), {}},
      {"in slice type", StringInSlice({"a"}, false), n(1), {"expected type of k to be string"}},
      {"match", StringMatch("^srv-.....$", "must be a valid server ID"), s("srv-abcde"), {}},
      {"match msg",
       StringMatch("^srv-.....$", "must be a valid server ID"),
       s("srv-abc"),
       {"invalid value for k (must be a valid server ID)"}},
      {"match no msg",
       StringMatch("^[a-z]+$", ""),
       s("A1"),
       {R"(expected value of k to match regular expression "^[a-z]+$", got A1)"}},
      {"match partial", StringMatch("b", ""), s("abc"), {}},
      {"match line", StringMatch("^srv-.....$", "m"), s("srv-ab\ncd"), {"invalid value for k (m)"}},
      {"at least", IntAtLeast(1), n(1), {}},
      {"at least low", IntAtLeast(1), n(0), {"expected k to be at least (1), got 0"}},
      {"at least type",
       IntAtLeast(1),
       Value::number(Number::fromDouble(1.5)),
       {"expected type of k to be integer"}},
      {"between", IntBetween(1, 65535), n(65535), {}},
      {"between high",
       IntBetween(1, 65535),
       n(65536),
       {"expected k to be in the range (1 - 65535), got 65536"}},
      {"len", StringLenBetween(1, 3), s("abc"), {}},
      {"len long",
       StringLenBetween(1, 3),
       s("abcd"),
       {"expected length of k to be in the range (1 - 3), got abcd"}},
      {"not space", StringIsNotWhiteSpace(), s(" x "), {}},
      {"not space bad",
       StringIsNotWhiteSpace(),
       s(" \t\n"),
       {R"(expected "k" to not be an empty string or whitespace)"}},
      {"not empty", StringIsNotEmpty(), s(""), {R"(expected "k" to not be an empty string, got )"}},
      {"base64", StringIsBase64(), s("aGVs\r\nbG8="), {}},
      {"base64 bad", StringIsBase64(), s("aGVsbG8"), {R"(expected "k" to be a base64 string, got aGVsbG8)"}},
      {"cidr4", IsCIDR(), s("10.0.0.0/8"), {}},
      {"cidr6", IsCIDR(), s("2001:db8::/128"), {}},
      {"cidr bad",
       IsCIDR(),
       s("10.0.0.0/33"),
       {R"(expected "k" to be a valid IPv4 Value, got 10.0.0.0/33: invalid CIDR address: 10.0.0.0/33)"}},
      {"ip4", IsIPAddress(), s("192.168.0.1"), {}},
      {"ip6", IsIPAddress(), s("::ffff:10.0.0.1"), {}},
      {"ip bad", IsIPAddress(), s("10.0.0.0/8"), {"expected k to contain a valid IP, got: 10.0.0.0/8"}},
  };
  for (const auto& c : cases) {
    auto r = c.fn(c.value, "k");
    EXPECT_TRUE(r.warnings.empty()) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

TEST(ValidatorsTest, AnyAcceptsOnFirstCleanCheckElseCollectsAll) {
  auto target = Any({StringInSlice({"any"}, false), StringMatch("^srv-.....$", "must be a valid server ID"),
                     IsCIDR(), IsIPAddress()});
  for (const char* ok : {"any", "srv-12345", "10.1.0.0/16", "fe80::1"}) {
    EXPECT_TRUE(target(Value::string(ok), "destination").ok()) << ok;
  }
  auto r = target(Value::string("ANY"), "destination");
  ASSERT_EQ(r.errors.size(), 4u);
  EXPECT_EQ(r.errors[0], R"(expected destination to be one of ["any"], got ANY)");
  EXPECT_EQ(r.errors[1], "invalid value for destination (must be a valid server ID)");
  EXPECT_EQ(r.errors[3], "expected destination to contain a valid IP, got: ANY");
}

TEST(ValidatorsTest, AddressAndBase64Helpers) {
  for (const char* good : {"", "QQ==", "QUI=", "QUJD", "QUJD\nRA=="}) EXPECT_TRUE(kx::isBase64(good)) << good;
  for (const char* bad : {"Q", "QQ=", "Q===", "QQ==QQ==", "QU=D", "QUJ-", "QUJD "}) {
    EXPECT_FALSE(kx::isBase64(bad)) << bad;
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.256", "01.2.3.4", "::1%eth0", "1.2.3.4 "}) {
    EXPECT_FALSE(isIPAddress(bad)) << bad;
  }
  for (const char* bad : {"10.0.0.0", "10.0.0.0/", "10.0.0.0/a", "::/129", "10.0.0.0/8/8", "x/8"}) {
    EXPECT_FALSE(isCIDR(bad)) << bad;
  }
  EXPECT_TRUE(isCIDR("0.0.0.0/0"));
}

}  // namespace
}  // namespace tf::validation
