/*
 * Checks the JSON codec for typed values in both directions: exact output text, faithful decoding,
 * primitive conversion and the errors for input that does not fit. The type passed to
 * encodeJSONValue and decodeJSONValue steers the work, and the tests share one object type,
 * kState, that nests the other kinds. Both functions return a result that holds either the value
 * or an error, so tests assert success before they dereference it where a failure needs a readable
 * report.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/support/result_matchers.h"
#include "tf/codec.h"

namespace tf {
namespace {

// Built from text so that digits beyond the reach of a double or an int64 stay exact. The text
// must parse, as the result is dereferenced unchecked.
Value num(std::string_view text) { return Value::number(*Number::fromText(text)); }

const Type kState = Type::object({
    {"id", Type::string()},
    {"size", Type::number()},
    {"tags", Type::set(Type::string())},
    {"labels", Type::map(Type::string())},
    {"rules", Type::list(Type::object({{"port", Type::number()}, {"open", Type::boolean()}}))},
    {"pair", Type::tuple({Type::string(), Type::number()})},
    {"extra", Type::dynamic()},
});

TEST(JSONValueTest, EncodesExactlyAndRoundTrips) {
  const auto rule = kState.attributes().at("rules").element();
  // The set is given as b, a and the attributes in no sorted order, so the expected text below
  // also proves the ordering of the output.
  const auto v = Value::objectOf(
      kState, {{"id", Value::string("srv-<&>")},
               {"size", num("123456789012345678901234567890.25")},
               {"tags", Value::set(Type::string(), {Value::string("b"), Value::string("a")})},
               {"labels", Value::map(Type::string(), {{"k", Value::string("\"q\"\n")}})},
               {"rules", Value::list(rule, {Value::objectOf(rule, {{"port", Value::number(-443)},
                                                                   {"open", Value::boolean(true)}})})},
               {"pair", Value::tuple({Value::string("x"), num("0.1")})},
               {"extra", Value::list(Type::number(), {Value::number(1)})}});
  auto json = encodeJSONValue(v, kState);
  ASSERT_THAT(json, kx::testing::IsOk());
  EXPECT_EQ(*json, R"({"extra":{"value":[1],"type":["list","number"]},"id":"srv-\u003c\u0026\u003e",)"
                   R"("labels":{"k":"\"q\"\n"},"pair":["x",0.1],"rules":[{"open":true,"port":-443}],)"
                   R"("size":123456789012345678901234567890.25,"tags":["a","b"]})");
  auto back = decodeJSONValue(*json, kState);
  ASSERT_THAT(back, kx::testing::IsOk());
  EXPECT_EQ(*back, v);

  EXPECT_EQ(*encodeJSONValue(Value::null(kState), kState), "null");
  EXPECT_EQ(*encodeJSONValue(Value::number(Number::fromDouble(2.5)), Type::number()), "2.5");
}

TEST(JSONValueTest, MissingAttributesAreNullExtraOnesFail) {
  auto v = decodeJSONValue(R"({"id":"a"})", kState);
  ASSERT_THAT(v, kx::testing::IsOk());
  EXPECT_EQ(v->type(), kState);
  // An absent attribute becomes a null of its declared type, not an untyped one, so the object
  // still matches kState.
  EXPECT_TRUE(v->attr("tags")->isNull());
  EXPECT_EQ(v->attr("tags")->type(), Type::set(Type::string()));

  auto extra = decodeJSONValue(R"({"id":"a","gone":1})", kState);
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error().message(), "unsupported attribute \"gone\"");
}

TEST(JSONValueTest, ConvertsPrimitivesLikeTerraform) {
  EXPECT_EQ(*decodeJSONValue("12", Type::string()), Value::string("12"));
  EXPECT_EQ(*decodeJSONValue("true", Type::string()), Value::string("true"));
  EXPECT_EQ(*decodeJSONValue(R"("42")", Type::number()), Value::number(42));
  EXPECT_EQ(*decodeJSONValue(R"("false")", Type::boolean()), Value::boolean(false));
  // These 23 digits overflow 64-bit integers, so the text is compared to show that no digit was
  // lost.
  EXPECT_EQ(decodeJSONValue("99999999999999999999999", Type::number())->asNumber().text(),
            "99999999999999999999999");
  EXPECT_EQ(*decodeJSONValue(R"({"type":"string","value":"x"})", Type::dynamic()), Value::string("x"));
}

TEST(JSONValueTest, UnknownsAndInfinityCannotBeWritten) {
  EXPECT_EQ(*encodeJSONValue(Value::boolean(true), Type::string()), R"("true")");
  // "true" above converts because a bool has a text form; "five" has no number form, so the
  // encoder reports the required type.
  auto wrong = encodeJSONValue(Value::string("five"), Type::number());
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), R"(a value of type "number" is required)");

  // The error is prefixed with the attribute that holds the unknown, here id, so a reader can find
  // it inside a large object.
  auto v = Value::objectOf(kState, {{"id", Value::unknown(Type::string())}});
  auto r = encodeJSONValue(v, kState);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "id: value is not known");
  EXPECT_FALSE(encodeJSONValue(Value::number(Number::fromDouble(std::numeric_limits<double>::infinity())),
                               Type::number())
                   .has_value());
}

TEST(JSONValueTest, RejectsMalformedAndHostileInput) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::pair<Type, std::string> cases[] = {
      {kState, ""},
      {kState, "{"},
      {kState, R"({"id":"a"} x)"},
      {kState, R"({"id":"a",})"},
      {kState, "[]"},
      {kState, R"({"size":"big"})"},
      {kState, R"({"tags":"a"})"},
      {kState, R"({"pair":["x"]})"},
      {Type::string(), "\"\xc3\x28\""},
      {Type::string(), R"("\ud800")"},
      {Type::list(Type::dynamic()), deep},
      {Type::dynamic(), R"({"value":1})"},
      {Type::dynamic(), R"({"type":"number"})"},
      {Type::dynamic(), R"({"type":"number","value":1,"x":2})"},
      {Type::dynamic(), R"({"type":["list"],"value":[]})"},
      {Type::dynamic(), R"({"type":7,"value":7})"},
  };
  for (const auto& [t, in] : cases) {
    EXPECT_FALSE(decodeJSONValue(in, t).has_value()) << in.substr(0, 40);
  }
  // Here the nesting sits below a named attribute, yet the message has no "extra: " prefix: it is
  // reported as a fault of the JSON text itself.
  auto deepState = decodeJSONValue(R"({"extra":)" + deep + "}", kState);
  ASSERT_FALSE(deepState.has_value());
  EXPECT_EQ(deepState.error().message(), "invalid JSON: JSON is nested more than 1000 levels deep");
}

// Short elements read once per collection still read back exactly, wherever they appear.
TEST(JSONValueTest, RepeatedShortElementsDecodeFaithfully) {
  std::string text = "[";
  std::vector<Value> want;
  for (int i = 0; i < 30000; ++i) {
    text += i ? "," : "";
    // Elements run null, 7, "7", null, "7", 7 and so on. The number and the text must both become
    // the number 7.
    text += i % 3 == 0 ? "null" : (i % 2 ? "7" : "\"7\"");
    want.push_back(i % 3 == 0 ? Value::null(Type::number()) : Value::number(7));
  }
  text += "]";
  auto list = decodeJSONValue(text, Type::list(Type::number()));
  ASSERT_TRUE(list.has_value()) << list.error().message();
  EXPECT_EQ(*list, Value::list(Type::number(), want));
  auto set = decodeJSONValue(text, Type::set(Type::number()));
  ASSERT_TRUE(set.has_value());
  // 30000 elements shrink to two, since 7 and "7" are equal once converted and nulls of one type
  // are equal too.
  EXPECT_EQ(*set, Value::set(Type::number(), {Value::null(Type::number()), Value::number(7)}));
  // With strings as the element type the conversion goes the other way: 7 and true become text,
  // and the two spellings of 7 give equal values.
  auto texts = decodeJSONValue(R"({"a":"7","b":7,"c":true,"d":"7"})", Type::map(Type::string()));
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(*texts, Value::map(Type::string(), {{"a", Value::string("7")},
                                                {"b", Value::string("7")},
                                                {"c", Value::string("true")},
                                                {"d", Value::string("7")}}));
}

}  // namespace
}  // namespace tf
