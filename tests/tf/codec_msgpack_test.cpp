/*
 * Checks the MessagePack codec for typed values against exact bytes, round trips and malformed
 * input. encodeMsgpack returns the bytes directly, while decodeMsgpack returns a value or an error
 * whose message starts with the path to the faulty element. Both are steered by a type, and a
 * dynamic position carries its own type inside the data. The helpers bytes and hex turn byte lists
 * into input and output into readable text, and serverValue supplies the nested sample for the
 * round trip and mutation tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "common/limits.h"
#include "tf/codec.h"

namespace tf {
namespace {

// Takes ints so that values above 0x7f can be listed without a narrowing error, and appends one by
// one so that zero bytes are kept rather than ending the string.
std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s.push_back(static_cast<char>(b));
  return s;
}

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: where char is signed, 0xc0 would be negative and its
  // shifted value would index before the digit table. As unsigned, 0xc0 gives 12 and 0, printed as
  // "c0".
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

Value num(std::string_view text) { return Value::number(*Number::fromText(text)); }

// Nests the other kinds of type in one object, so that a single value can exercise them together.
const Type kServer = Type::object({
    {"name", Type::string()},
    {"size", Type::number()},
    {"locked", Type::boolean()},
    {"tags", Type::set(Type::string())},
    {"labels", Type::map(Type::string())},
    {"disks", Type::list(Type::object({{"id", Type::string()}, {"gb", Type::number()}}))},
    {"pair", Type::tuple({Type::string(), Type::number()})},
    {"extra", Type::dynamic()},
});

// Places unknowns at three depths (an attribute, a set element and a field inside a list element),
// a null in a map, a number too large for 64 bits and a fraction. Size and pair use num to keep
// their digits exact.
Value serverValue() {
  return Value::objectOf(
      kServer,
      {{"name", Value::string("web-1 ✓")},
       {"size", num("123456789012345678901234567890")},
       {"locked", Value::unknown(Type::boolean())},
       {"tags",
        Value::set(Type::string(), {Value::string("b"), Value::unknown(Type::string()), Value::string("a")})},
       {"labels",
        Value::map(Type::string(), {{"env", Value::string("prod")}, {"x", Value::null(Type::string())}})},
       {"disks", Value::list(kServer.attributes().at("disks").element(),
                             {Value::objectOf(
                                 kServer.attributes().at("disks").element(),
                                 {{"id", Value::string("vol-1")}, {"gb", Value::unknown(Type::number())}})})},
       {"pair", Value::tuple({Value::string("p"), num("0.1")})},
       {"extra", Value::object({{"k", Value::list(Type::number(), {Value::number(-5), num("2.5")})}})}});
}

TEST(MsgpackTest, RoundTripsEveryKind) {
  // Picks edges where the encoding changes: 70000 characters need more than a 16-bit length,
  // 18446744073709551615 is the largest unsigned 64-bit integer and lies above int64, and
  // -0.000001 has no exact binary form. Null and unknown are tried on a whole object as well as on
  // a dynamic position.
  const std::pair<Type, Value> cases[] = {
      {Type::string(), Value::string("")},
      {Type::string(), Value::string(std::string(70000, 'x'))},
      {Type::number(), Value::number(std::numeric_limits<int64_t>::min())},
      {Type::number(), Value::number(std::numeric_limits<int64_t>::max())},
      {Type::number(), num("18446744073709551615")},
      {Type::number(), num("-0.000001")},
      {Type::number(), Value::number(Number::fromDouble(std::numeric_limits<double>::infinity()))},
      {Type::boolean(), Value::boolean(false)},
      {Type::list(Type::string()), Value::list(Type::string(), {})},
      {Type::dynamic(), Value::null(Type::dynamic())},
      {Type::dynamic(), Value::unknown(Type::dynamic())},
      {Type::dynamic(), Value::string("s")},
      {kServer, Value::null(kServer)},
      {kServer, Value::unknown(kServer)},
      {kServer, serverValue()},
  };
  for (const auto& [t, v] : cases) {
    const auto enc = encodeMsgpack(v, t);
    auto dec = decodeMsgpack(enc, t);
    ASSERT_TRUE(dec.has_value()) << v.debugString() << ": " << dec.error().message();
    EXPECT_EQ(*dec, v) << v.debugString() << " came back as " << dec->debugString();
    // Encoding the decoded value must give the same bytes again, so the output depends on the
    // value alone and not on how it was built.
    EXPECT_EQ(encodeMsgpack(*dec, t), enc);
  }
}

TEST(MsgpackTest, EncodesTheCompactFormsTerraformWrites) {
  // The integers sit on both sides of each width limit. For example 127 fits in the single byte 7f
  // while 128 needs the cc prefix, and -32 is the single byte e0 while -33 needs d0. A fraction
  // goes out as a double only if that is exact: 1.5 does, but 0.1 is written as the
  // three-character text "0.1".
  const std::pair<Value, std::string> cases[] = {
      {Value::null(Type::string()), "c0"},
      {Value::unknown(Type::string()), "d4 00 00"},
      {Value::number(0), "00"},
      {Value::number(127), "7f"},
      {Value::number(128), "cc 80"},
      {Value::number(256), "cd 01 00"},
      {Value::number(65536), "ce 00 01 00 00"},
      {Value::number(int64_t{1} << 32), "cf 00 00 00 01 00 00 00 00"},
      {Value::number(-32), "e0"},
      {Value::number(-33), "d0 df"},
      {Value::number(-129), "d1 ff 7f"},
      {Value::number(-32769), "d2 ff ff 7f ff"},
      {Value::number(-2147483649LL), "d3 ff ff ff ff 7f ff ff ff"},
      {Value::number(Number::fromDouble(1.5)), "cb 3f f8 00 00 00 00 00 00"},
      {num("0.1"), "a3 30 2e 31"},
      {Value::boolean(true), "c3"},
      {Value::string("hi"), "a2 68 69"},
  };
  for (const auto& [v, want] : cases) {
    EXPECT_EQ(hex(encodeMsgpack(v, v.type())), want) << v.debugString();
  }
  // Primitives of another type are written converted, as Terraform converts them.
  EXPECT_EQ(hex(encodeMsgpack(Value::string("5"), Type::number())), "05");
  EXPECT_EQ(hex(encodeMsgpack(Value::number(5), Type::string())), "a1 35");
  EXPECT_EQ(hex(encodeMsgpack(Value::string("true"), Type::boolean())), "c3");
  // Text that cannot become a number is written as nil; this encoder has no error result to
  // return.
  EXPECT_EQ(hex(encodeMsgpack(Value::string("five"), Type::number())), "c0");
  // Object keys sorted, every attribute present; a dynamic value carries its type as bin.
  const auto ot = Type::object({{"b", Type::dynamic()}, {"a", Type::string()}});
  // Reading the expected bytes: 82 opens a map of two, key a holds nil because it was not given,
  // and key b holds 92, an array of two. That array has the type first, as c4 and a length of 8
  // for the quoted word "string", then the value a1 'x'.
  EXPECT_EQ(hex(encodeMsgpack(Value::objectOf(ot, {{"b", Value::string("x")}}), ot)),
            hex(bytes({0x82, 0xa1, 'a', 0xc0, 0xa1, 'b', 0x92, 0xc4, 8, '"', 's', 't', 'r', 'i', 'n', 'g',
                       '"', 0xa1, 'x'})));
}

TEST(MsgpackTest, DecodesEveryNumberForm) {
  // A decoder must accept wider forms than the encoder would choose, so 5 appears in each unsigned
  // width and -5 in several signed ones. A double with a whole value reads as "5", the same text
  // as the integer, and exponents in text are expanded.
  const std::pair<std::string, std::string> cases[] = {
      {bytes({0xcc, 0x05}), "5"},
      {bytes({0xcd, 0x00, 0x05}), "5"},
      {bytes({0xce, 0x00, 0x00, 0x00, 0x05}), "5"},
      {bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), "18446744073709551615"},
      {bytes({0xd0, 0xfb}), "-5"},
      {bytes({0xd1, 0xff, 0xfb}), "-5"},
      {bytes({0xd2, 0xff, 0xff, 0xff, 0xfb}), "-5"},
      {bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0}), "-9223372036854775808"},
      {bytes({0xfb}), "-5"},
      {bytes({0xca, 0x3f, 0xc0, 0x00, 0x00}), "1.5"},
      {bytes({0xcb, 0x40, 0x14, 0, 0, 0, 0, 0, 0}), "5"},
      {bytes({0xcb, 0x7f, 0xf0, 0, 0, 0, 0, 0, 0}), "+Inf"},
      {bytes({0xa4, '1', 'e', '2', '0'}), "100000000000000000000"},
      {bytes({0xd9, 4, '-', '0', '.', '5'}), "-0.5"},
  };
  for (const auto& [in, want] : cases) {
    auto v = decodeMsgpack(in, Type::number());
    ASSERT_TRUE(v.has_value()) << hex(in) << ": " << v.error().message();
    EXPECT_EQ(v->asNumber().text(), want) << hex(in);
  }
}

TEST(MsgpackTest, EveryExtensionIsUnknown) {
  // Extensions of fixed and variable length, with differing type codes and payloads, including an
  // empty one. Neither the code nor the payload changes the result.
  for (const auto& in : {bytes({0xd4, 0, 0}), bytes({0xd4, 7, 1}), bytes({0xc7, 0, 3}),
                         bytes({0xc7, 4, 0x0c, 0x81, 0x01, 0xc2, 0xc0}),  // refined: not null
                         bytes({0xd6, 0x0c, 0x81, 0x05, 0x02, 0xc0}), bytes({0xc8, 0, 1, 0, 0}),
                         bytes({0xc9, 0, 0, 0, 1, 0x0c, 0x80}),
                         bytes({0xd8, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}) {
    for (const auto& t : {Type::string(), Type::list(Type::number()), kServer, Type::dynamic()}) {
      auto v = decodeMsgpack(in, t);
      ASSERT_TRUE(v.has_value()) << hex(in) << ": " << v.error().message();
      EXPECT_FALSE(v->isKnown());
      // The unknown takes the type that was asked for, so an unknown object is still of type
      // kServer.
      EXPECT_EQ(v->type(), t);
    }
  }
}

TEST(MsgpackTest, ObjectsNeedExactlyTheirAttributes) {
  const auto ot = Type::object({{"a", Type::string()}, {"b", Type::string()}});
  // One entry for a type of two attributes is rejected by count, and the message gives both
  // numbers.
  auto missing = decodeMsgpack(bytes({0x81, 0xa1, 'a', 0xc0}), ot);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "an object with 2 attributes is required (1 given)");
  auto extra = decodeMsgpack(bytes({0x82, 0xa1, 'a', 0xc0, 0xa1, 'z', 0xc0}), ot);
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error().message(), "unsupported attribute \"z\"");
  // Two entries satisfy the count, but a appears twice and b is absent, so counting alone would
  // not be enough.
  auto dup = decodeMsgpack(bytes({0x82, 0xa1, 'a', 0xc0, 0xa1, 'a', 0xc0}), ot);
  EXPECT_FALSE(dup.has_value());
  // Order of keys does not matter.
  auto ok = decodeMsgpack(bytes({0x82, 0xa1, 'b', 0xa1, 'y', 0xa1, 'a', 0xc0}), ot);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->attr("b")->asString(), "y");
  // Errors name the path.
  const auto nested = Type::object({{"disks", Type::list(Type::object({{"gb", Type::number()}}))}});
  // The path is built from attribute names and list positions: map key disks, element 0, then key
  // gb, whose value c3 is a bool.
  auto bad =
      decodeMsgpack(bytes({0x81, 0xa5, 'd', 'i', 's', 'k', 's', 0x91, 0x81, 0xa2, 'g', 'b', 0xc3}), nested);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "disks[0].gb: number is required, got msgpack bool");
}

TEST(MsgpackTest, RejectsHostileInput) {
  // Beyond the cases labelled beside them: 92 gives two elements to a tuple of one, the bytes b,
  // a, d are not a valid type, and a dynamic wrapper of one element lacks its value. Length claims
  // far larger than the input must fail as well.
  const std::pair<Type, std::string> cases[] = {
      {Type::string(), ""},
      {Type::string(), bytes({0xdb, 0xff, 0xff, 0xff, 0xff, 'a'})},         // claims 4 GiB
      {Type::list(Type::string()), bytes({0xdd, 0xff, 0xff, 0xff, 0xff})},  // claims 4G elements
      {Type::map(Type::string()), bytes({0xdf, 0x7f, 0xff, 0xff, 0xff, 0xa0})},
      {Type::string(), bytes({0xa2, 0xc3, 0x28})},        // invalid UTF-8
      {Type::string(), bytes({0xa3, 0xed, 0xa0, 0x80})},  // encoded surrogate
      {Type::boolean(), bytes({0xa1, 't'})},
      {Type::string(), bytes({0x01})},
      {Type::number(), bytes({0xa3, 'a', 'b', 'c'})},
      {Type::number(), bytes({0xcb, 0x7f, 0xf8, 0, 0, 0, 0, 0, 1})},  // NaN
      {Type::string(), bytes({0xa1, 'a', 0xc0})},                     // trailing data
      {Type::tuple({Type::string()}), bytes({0x92, 0xc0, 0xc0})},
      {Type::dynamic(), bytes({0x92, 0xc4, 0x03, 'b', 'a', 'd', 0xc0})},
      {Type::dynamic(), bytes({0x91, 0xc0})},
      {Type::dynamic(), bytes({0xc7, 0xff, 0x00})},            // extension payload cut short
      {Type::map(Type::string()), bytes({0x81, 0x01, 0xc0})},  // non-string key
  };
  for (const auto& [t, in] : cases) EXPECT_FALSE(decodeMsgpack(in, t).has_value()) << hex(in);

  // A dynamic value whose type says "dynamic" again, over and over, ends at the depth limit,
  // and the error still says where.
  auto dynamicNest = [](int levels) {
    std::string deep;
    // Each round adds an array of two whose type is the 9 bytes of "dynamic" with its quotes, and
    // whose value is whatever the next round adds. The final nil closes the innermost level.
    for (int i = 0; i < levels; ++i) deep += bytes({0x92, 0xc4, 9}) + "\"dynamic\"";
    return deep + "\xc0";
  };
  // Exactly the permitted number of levels still decodes, so the limit is inclusive.
  EXPECT_TRUE(decodeMsgpack(dynamicNest(kx::kMaxNestingDepth), Type::dynamic()).has_value());
  // One level too many pins the boundary; 100000 checks that the decoder stops at the limit
  // instead of recursing on through the input.
  for (int levels : {kx::kMaxNestingDepth + 1, 100000}) {
    auto deep = decodeMsgpack(dynamicNest(levels), Type::dynamic());
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message(), "value is nested too deeply");
  }
  const Type labels = Type::object({{"labels", Type::map(Type::dynamic())}});
  // The path names the map element where the nesting starts. The dynamic layers below it add
  // nothing to the path.
  auto named = decodeMsgpack(
      bytes({0x81, 0xa6, 'l', 'a', 'b', 'e', 'l', 's', 0x81, 0xa1, 'k'}) + dynamicNest(100000), labels);
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().message(), "labels[\"k\"]: value is nested too deeply");
}

// Millions of tiny elements: a set keeps each distinct one once, a list keeps them all, and
// every value reads back as it was sent (how little memory that takes is measured in bench/).
TEST(MsgpackTest, CollectionsOfTinyElementsDecodeFaithfully) {
  auto array = [](const std::string& items, uint32_t n) {
    // Writes dd and a four-byte count, high byte first. For 300000 elements that is dd 00 04 93
    // e0.
    return bytes({0xdd, int(n >> 24), int((n >> 16) & 0xff), int((n >> 8) & 0xff), int(n & 0xff)}) + items;
  };
  // 10u << 20 is 10485760 one-byte nils, which a set must reduce to a single null.
  std::string nulls(10u << 20, '\xc0');
  auto set = decodeMsgpack(array(nulls, nulls.size()), Type::set(Type::string()));
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(*set, Value::set(Type::string(), {Value::null(Type::string())}));

  std::string ints, unknowns;
  std::vector<Value> intValues, unknownValues;
  for (int i = 0; i < 300000; ++i) {
    // The sequence starts nil, 5, -1, nil, -1, 5, so the three one-byte values keep alternating.
    // The expected vector below follows the same tests on i and must change together with this
    // line.
    ints.push_back(static_cast<char>(i % 3 == 0 ? 0xc0 : (i % 2 ? 0x05 : 0xff)));  // nil, 5, -1
    intValues.push_back(i % 3 == 0 ? Value::null(Type::number()) : Value::number(i % 2 ? 5 : -1));
    unknowns += bytes({0xd4, 0, 0});
    unknownValues.push_back(Value::unknown(Type::number()));
  }
  auto list = decodeMsgpack(array(ints, 300000), Type::list(Type::number()));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, Value::list(Type::number(), intValues));
  auto intSet = decodeMsgpack(array(ints, 300000), Type::set(Type::number()));
  ASSERT_TRUE(intSet.has_value());
  // The expected set is built from the full vector with its repeats, so this also shows that
  // Value::set and the decoder agree on what a duplicate is.
  EXPECT_EQ(*intSet, Value::set(Type::number(), intValues));
  EXPECT_EQ(intSet->length(), 3u);
  // Unknown elements never collapse: each may turn out to be a different value.
  auto unknownSet = decodeMsgpack(array(unknowns, 300000), Type::set(Type::number()));
  ASSERT_TRUE(unknownSet.has_value());
  EXPECT_EQ(unknownSet->length(), 300000u);
  EXPECT_FALSE(unknownSet->isWhollyKnown());

  // Sharing is by element type: equal bytes under another type are read afresh.
  const Type nested = Type::list(Type::list(Type::number()));
  // Three inner lists, [1], [2] and [1]: the list keeps the repeated one, while the set further
  // down keeps two.
  auto lists = decodeMsgpack(bytes({0x93, 0x91, 0x01, 0x91, 0x02, 0x91, 0x01}), nested);
  ASSERT_TRUE(lists.has_value());
  auto one = [](int64_t n) { return Value::list(Type::number(), {Value::number(n)}); };
  EXPECT_EQ(*lists, Value::list(Type::list(Type::number()), {one(1), one(2), one(1)}));
  auto listSet =
      decodeMsgpack(bytes({0x93, 0x91, 0x01, 0x91, 0x02, 0x91, 0x01}), Type::set(Type::list(Type::number())));
  ASSERT_TRUE(listSet.has_value());
  EXPECT_EQ(listSet->length(), 2u);
  // 17 is the length of the type text that follows, which is the same for ["list","number"] and
  // ["list","string"]. Both values end in the identical bytes 91 05, so only the declared type
  // tells them apart.
  const std::string numbers = bytes({0x92, 0xc4, 17}) + R"(["list","number"])" + bytes({0x91, 0x05});
  const std::string strings = bytes({0x92, 0xc4, 17}) + R"(["list","string"])" + bytes({0x91, 0x05});
  auto mixedTypes = decodeMsgpack(bytes({0x92}) + numbers + strings, Type::list(Type::dynamic()));
  ASSERT_FALSE(mixedTypes.has_value());
  // The 5 is valid in the first value and must not be reused for the second, where a string is
  // needed. The path reads element 1, then its element 0.
  EXPECT_EQ(mixedTypes.error().message(), "[1][0]: string is required, got msgpack integer");

  // A shared element still fails where it does not fit, naming its place.
  auto mixed = decodeMsgpack(bytes({0x93, 0xa0, 0xa0, 0x05}), Type::list(Type::string()));
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().message(), "[2]: string is required, got msgpack integer");
}

TEST(MsgpackTest, EveryTruncationAndMutationFailsCleanly) {
  const auto enc = encodeMsgpack(serverValue(), kServer);
  // No proper prefix may decode, since the nested counts and lengths would then promise more than
  // is present.
  for (size_t n = 0; n < enc.size(); ++n) {
    EXPECT_FALSE(decodeMsgpack(enc.substr(0, n), kServer).has_value()) << n;
  }
  // A fixed seed gives the same mutations on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string m = enc;
    // Overwrites up to three bytes; the positions may coincide and a new byte may equal the old
    // one, so some mutants still decode.
    for (int k = 0; k < 3; ++k) m[rng() % m.size()] = static_cast<char>(rng() % 256);
    // Either outcome is accepted here. What is tested is that decoding ends normally and that a
    // decoded value is one the encoder can express.
    auto v = decodeMsgpack(m, kServer);
    if (v) {
      // Whatever decodes must survive its own encoding.
      auto again = decodeMsgpack(encodeMsgpack(*v, kServer), kServer);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *v);
    }
  }
}

}  // namespace
}  // namespace tf
