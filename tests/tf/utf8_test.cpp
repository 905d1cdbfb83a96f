#include "tf/utf8.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(UTF8Test, InvalidBytesAreReplacedAndValidTextKept) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Latin-1 caf\xE9!", "Latin-1 caf\xEF\xBF\xBD!"},          // a lone Latin-1 byte
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},          // a sequence cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUTF8(c.in), c.want) << c.in;
    EXPECT_TRUE(validUTF8(toValidUTF8(c.in))) << c.in;
    EXPECT_EQ(validUTF8(c.in), c.in == c.want) << c.in;
  }
}

}  // namespace
}  // namespace tf
