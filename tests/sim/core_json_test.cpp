/*
 * Checks how sim::publicJSON turns a stored object into answer text. One object carries underscore
 * keys at the top, in a nested object and inside a list, next to text that needs escaping and
 * numbers at the edge of their type. The text is parsed back and compared with a copy stripped by
 * hand.
 */
#include "core_fixture.h"
#include "sim/router.h"

namespace simcore {
namespace {

TEST(CoreJson, AnswersDropInternalKeysAtEveryDepthAndEscapeText) {
  Json stored = {{"id", "srv-abcde"},
                 {"_account", "acc-43ks4"},
                 {"name", "quote\" back\\ nl\n tab\t bell\x07"},
                 {"n", -3},
                 {"u", 18446744073709551615ULL},
                 {"f", 1.5},
                 {"none", nullptr},
                 {"nested", {{"_secret", "x"}, {"list", {{{"_hidden", 1}, {"shown", true}}}}}}};
  std::string text = sim::publicJSON(stored);
  Json back = parse(text);
  ASSERT_FALSE(back.is_discarded()) << text;
  Json expected = stored;
  expected.erase("_account");
  expected["nested"].erase("_secret");
  expected["nested"]["list"][0].erase("_hidden");
  EXPECT_EQ(back, expected);
  // Parsing hides how characters were written, so the raw text is searched too: the bell must be
  // escaped, and no real line break may appear.
  EXPECT_NE(text.find("\\u0007"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace simcore
