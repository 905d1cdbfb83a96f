/*
 * Feeds broken, oversized and deeply nested JSON to the record decoder and checks that each body
 * is either decoded or refused with an exact, readable error. Bodies go through api::decodeJSON,
 * which yields a record or an error. Memory tests may also pass a kx::AnswerMemory, the account
 * that decoding charges against a pool shared by the whole process. The pool count is global, so
 * those accounts sit in inner blocks and the count must be back at zero once a block ends. The
 * last test applies random edits to realistic answers and sends them through the fuzzing entry
 * point.
 */
#include <gtest/gtest.h>

#include <random>

#include "api/images.h"
#include "api/record_codec.h"
#include "api/servers.h"
#include "common/answer_memory.h"
#include "common/limits.h"
#include "tests/api/decode_fixtures.h"
#include "tests/fuzz/decode_entry.h"

namespace {

using api::DecodeMode;

// A body that unexpectedly decodes is reported here and yields an empty string. The caller's
// comparison then fails too, instead of reading an error that does not exist.
std::string failure(std::string_view body, DecodeMode mode = DecodeMode::Lenient) {
  auto r = api::decodeJSON<api::Server>(body, mode);
  EXPECT_FALSE(r.has_value()) << body;
  return r ? std::string() : r.error().message();
}

// Messages are compared whole, so wording, field path, target type and offset are all part of what
// callers can rely on.
TEST(DecodeHostile, ClearErrorsForMalformedAnswers) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Offsets follow three conventions. A bad character is named by its zero-based index: in {"id"
  // "srv-1"} the second string starts at byte 6. Truncated input reports the length of the body,
  // so a lone { gives 1. A value of the wrong type reports the byte just past it: in {"id":5} the
  // 5 is byte 6 and the error says 7. Trailing data counts from one, so the x after a 14-byte
  // object is at position 15. The ram value 4294967296 is one more than a uint32 holds.
  const std::vector<Case> cases = {
      {"", "EOF"},
      {"   \n", "EOF"},
      {"{", "unexpected EOF (at byte offset 1)"},
      {R"({"id":"srv-1","name":"tru)", "unexpected EOF (at byte offset 25)"},
      {R"({"id" "srv-1"})", "invalid character '\"' after object key (at byte offset 6)"},
      {R"({"id":"srv-1",})",
       "invalid character '}' looking for beginning of object key string (at byte offset 14)"},
      {R"({"locked":tru})", "invalid character '}' in literal (at byte offset 13)"},
      {"<html>502</html>", "invalid character '<' looking for beginning of value (at byte offset 0)"},
      {R"({"id":"a\qb"})", "invalid character 'q' in string escape code (at byte offset 9)"},
      {"{\"id\":\"a\x01\"}", "invalid character '\\x01' in string literal (at byte offset 8)"},
      {R"({"id":"srv-1"} {"id":"srv-2"})", "Response body has additional unparsed data at position 16"},
      {R"({"id":"srv-1"}x)", "Response body has additional unparsed data at position 15"},
      {R"({"id":5})", "json: cannot unmarshal number into field Server.id of type string (at byte offset 7)"},
      {R"({"locked":"yes"})",
       "json: cannot unmarshal string into field Server.locked of type bool (at byte offset 15)"},
      {R"({"cloud_ips":{}})",
       "json: cannot unmarshal object into field Server.cloud_ips of type []CloudIP (at byte offset 15)"},
      {R"({"server_type":{"cores":-2}})",
       "json: cannot unmarshal number -2 into field ServerType.cores of type uint32 (at byte offset 26)"},
      {R"({"server_type":{"ram":4294967296}})",
       "json: cannot unmarshal number 4294967296 into field ServerType.ram of type uint32 (at byte offset "
       "32)"},
      {R"({"server_type":{"ram":1.5}})",
       "json: cannot unmarshal number 1.5 into field ServerType.ram of type uint32 (at byte offset 25)"},
      {R"({"created_at":"yesterday"})",
       "parsing time \"yesterday\" as RFC 3339 failed in field Server.created_at (at byte offset 25)"},
      {R"([1])", "json: cannot unmarshal array into value of type Server (at byte offset 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.body), c.message) << c.body;
}

// One surplus closing brace or bracket after the value is accepted, even if it is of the wrong
// kind or follows a line feed. Other trailing text, such as x or a second object, stays an error
// in the table of malformed answers.
TEST(DecodeHostile, TrailingCloserIsTolerated) {
  EXPECT_TRUE(api::decodeJSON<api::Server>(R"({"id":"srv-1"}})", DecodeMode::Lenient).has_value());
  EXPECT_TRUE(api::decodeJSON<api::Server>("{\"id\":\"srv-1\"}\n]", DecodeMode::Lenient).has_value());
}

// Each undecodable piece becomes one U+FFFD, and its valid neighbours survive. The byte ff is
// replaced, and so is c3, because the parenthesis after it is no continuation byte and must be
// kept. The escape ud800 has no low surrogate after it and is replaced without swallowing ud83d,
// which still pairs with ude00 to give the four bytes of U+1F600.
TEST(DecodeHostile, InvalidUtf8AndEscapesAreRepairedNotPassedOn) {
  auto r =
      api::decodeJSON<api::Server>("{\"name\":\"a\xff\xc3(\\ud800\\ud83d\\ude00\"}", DecodeMode::Lenient);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Name, "a\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(DecodeHostile, ListsOfTinyRecordsCannotExhaustMemory) {
  // Three bytes of text per record of hundreds of bytes.
  std::string body = "[";
  for (int i = 0; i < 200000; ++i) body += "{},";
  // The last element carries no comma. A trailing one would be a syntax error and could hide the
  // refusal for size that is being tested.
  body += "{}]";
  auto servers = api::decodeJSON<std::vector<api::Server>>(body, DecodeMode::Lenient);
  ASSERT_FALSE(servers.has_value());
  EXPECT_TRUE(servers.error().message().starts_with("answer too large to decode"))
      << servers.error().message();
  // Records as the cloud writes them stay inside, however many (beyond the budget's floor).
  std::string images = "[";
  for (int i = 0; i < 100000; ++i)
    images += R"({"id":"img-)" + std::to_string(10000 + i) + R"(","name":"debian"},)";
  images += R"({"id":"img-last"}])";
  auto decoded = api::decodeJSON<std::vector<api::Image>>(images, DecodeMode::Lenient);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  // The loop writes 100000 records and img-last is one more, so a dropped first or last element
  // would show here.
  EXPECT_EQ(decoded->size(), 100001u);
}

// Every answer in flight decodes within one pool: what the others hold leaves less for this one,
// and what decoding took goes back with the answer.
TEST(DecodeHostile, AnswersInFlightShareOneMemoryPool) {
  std::string images = "[";
  for (int i = 0; i < 100000; ++i)
    images += R"({"id":"img-)" + std::to_string(10000 + i) + R"(","name":"debian"},)";
  images += R"({"id":"img-last"}])";
  {
    // Both accounts live in this block, so their destructors run before the pool is checked below
    // it.
    kx::AnswerMemory others, mine;
    // Takes all of the pool except 8 MiB, which is too little for the 100001 images. The same text
    // decodes in the next block, so the refusal comes from the crowding and not from the answer
    // itself.
    ASSERT_TRUE(others.take(kx::kAnswerMemoryPool - (8 << 20)));
    auto crowded = api::decodeJSON<std::vector<api::Image>>(images, DecodeMode::Lenient, &mine);
    ASSERT_FALSE(crowded.has_value());
    EXPECT_TRUE(
        crowded.error().message().starts_with("answer too large to decode: with the other answers in flight"))
        << crowded.error().message();
  }
  // A refused decode must leave nothing charged either, or each failure would shrink the pool for
  // later answers.
  EXPECT_EQ(kx::AnswerMemory::inUse(), 0u);
  {
    // Declared before the decoded list and so destroyed after it: the records are gone before the
    // account that paid for them.
    kx::AnswerMemory mine;
    auto decoded = api::decodeJSON<std::vector<api::Image>>(images, DecodeMode::Lenient, &mine);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    // Paid for: every capacity the list grew through, as the allocator keeps them.
    EXPECT_GE(mine.taken(), decoded->capacity() * sizeof(api::Image));
    // If the list doubles as it grows, capacities 1, 2, 4 and 8 add up to 15, less than twice the
    // last one. That gives the factor of two. Four bytes per byte of text leave room for whatever
    // else is charged, while a gross overcharge would still fail.
    EXPECT_LE(mine.taken(), 2 * decoded->capacity() * sizeof(api::Image) + 4 * images.size());
  }
  EXPECT_EQ(kx::AnswerMemory::inUse(), 0u);
  // Nested records are paid for too, not only list elements: 55 bytes of text for some 2 KB.
  std::string nested = "[";
  for (int i = 0; i < 20000; ++i) nested += R"({"image":{},"zone":{},"server_type":{},"account":{}},)";
  nested += "{}]";
  // No account is passed here, so the limit has to hold without one.
  auto refused = api::decodeJSON<std::vector<api::Server>>(nested, DecodeMode::Lenient);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("answer too large to decode"))
      << refused.error().message();
}

TEST(DecodeHostile, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Three ways to go deep: plain arrays, objects under an arbitrary key, and the ancestor field,
  // through which an image holds another image. Nothing is ever closed, so the depth limit has to
  // be hit before the end of the text is reported.
  for (const char* open : {"[", "{\"a\":", "{\"ancestor\":"}) {
    std::string body;
    for (int i = 0; i < 200000; ++i) body += open;
    auto img = api::decodeJSON<api::Image>(body, DecodeMode::Lenient);
    ASSERT_FALSE(img.has_value());
    EXPECT_NE(img.error().message().find("exceeded max depth"), std::string::npos) << img.error().message();
  }
  // A chain of 100 images must still pass, which keeps the depth limit from being set too low. The
  // innermost ancestor is null, and one brace closes each level.
  std::string chain;
  for (int i = 0; i < 100; ++i) chain += R"({"id":"img-)" + std::to_string(i) + R"(","ancestor":)";
  chain += "null" + std::string(100, '}');
  auto ok = api::decodeJSON<api::Image>(chain, DecodeMode::Strict);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // The root is img-0, so two steps along the chain reach img-2.
  EXPECT_EQ(ok->Ancestor->Ancestor->ID, "img-2");
}

// Size alone is no reason to refuse: an 8 MiB string and an array of 100001 junk elements pass,
// because little of the text turns into records.
TEST(DecodeHostile, HugeBodiesDecode) {
  std::string big = R"({"id":"srv-1","user_data":")" + std::string(8 << 20, 'A') + R"(","junk":[)";
  for (int i = 0; i < 100000; ++i) big += "{\"k\":[1,2,3]},";
  big += "null]}";
  auto r = api::decodeJSON<api::Server>(big, DecodeMode::Lenient);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->UserData.size(), std::size_t{8} << 20);
}

// A deterministic stand-in for the libFuzzer target: the same entry point over
// mutated realistic answers.
TEST(DecodeHostile, SmokeFuzzNeverCrashes) {
  const std::vector<std::string_view> seeds = {fixtures::kServer, fixtures::kLoadBalancer,
                                               fixtures::kAccount};
  // Whole tokens, since changes to single bytes would seldom build one. They include a number
  // beyond the range of a double, a lone surrogate, a byte that is invalid in UTF-8 and the
  // opening of a nested image.
  const std::string_view dictionary[] = {"{",
                                         "}",
                                         "[",
                                         "]",
                                         "\"",
                                         ":",
                                         ",",
                                         "null",
                                         "true",
                                         "-1",
                                         "1e999",
                                         "\\u",
                                         "\\ud800",
                                         "\xff",
                                         "\"status\":\"x\"",
                                         "0.5",
                                         "{\"ancestor\":"};
  // The standard fixes the output of mt19937 for a given seed. Plain remainders are used because
  // the results of the standard distributions differ between libraries, so a failing round can be
  // repeated anywhere.
  std::mt19937 rng(20241220);
  int decoded = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string input(seeds[i % seeds.size()]);
    int edits = 1 + static_cast<int>(rng() % 4);
    // An edit can leave the text empty, and the remainder by its size would then divide by zero.
    for (int e = 0; e < edits && !input.empty(); ++e) {
      std::size_t at = rng() % input.size();
      switch (rng() % 4) {
        case 0:
          input[at] = static_cast<char>(rng() % 256);
          break;
        case 1:
          // The position is inside the text and erase stops at its end, so the length needs no
          // check.
          input.erase(at, 1 + rng() % 16);
          break;
        case 2:
          input.insert(at, dictionary[rng() % std::size(dictionary)]);
          break;
        default:
          // Cuts the text short, as a broken connection would. Position 0 empties it and ends the
          // edits.
          input.resize(at);
          break;
      }
    }
    // Results are not looked at: the round passes if the call returns.
    fuzz::decodeEverything(input);
    decoded += api::decodeJSON<api::Server>(input, DecodeMode::Lenient).has_value();
  }
  // Some mutations leave valid JSON; the run exercised both outcomes.
  EXPECT_GT(decoded, 0);
  EXPECT_LT(decoded, 10000);
}

}  // namespace
