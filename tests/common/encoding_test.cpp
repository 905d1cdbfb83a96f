// The shared encodings, against the outputs Go's encoding/base64 and %q produce.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.h"
#include "common/go_quote.h"

namespace {

using namespace std::string_literals;

TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
  struct Case {
    std::string bytes, padded, raw;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe"s, "+//+", "+//+"},
      {"\0\0"s, "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kx::base64Encode(c.bytes), c.padded);
    EXPECT_EQ(kx::base64EncodeRaw(c.bytes), c.raw);
    EXPECT_EQ(kx::base64Decode(c.padded), c.bytes) << c.padded;
    EXPECT_TRUE(kx::isBase64(c.padded)) << c.padded;
  }
}

TEST(Base64, DecodingSkipsLineBreaksAndRefusesEverythingElse) {
  EXPECT_EQ(kx::base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  const char* refused[] = {
      "Zg", "Zg=", "Z===", "Zg=a", "Zg==Zg==", "Zm9v YmFy", "Zm9v-_", "#cloud-config", "Zm9\tv", "=Zm9"};
  for (const char* text : refused) {
    EXPECT_EQ(kx::base64Decode(text), std::nullopt) << text;
    EXPECT_FALSE(kx::isBase64(text)) << text;
  }
}

TEST(GoQuote, EscapesAsGoDoes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1f\x7f"s, R"("\x01\x1f\x7f")"},
      {"\0"s, R"("\x00")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Ill-formed bytes are escaped one by one; the well-formed text around them is kept.
      {"\xc3\xa9\xff", "\"\xc3\xa9\\xff\""},
      {"\xc3(", R"("\xc3(")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // an overlong '/'
      // Code points that do not print.
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(kx::goQuote(c.in), c.out) << c.out;
}

}  // namespace
