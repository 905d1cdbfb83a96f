#include <gtest/gtest.h>

#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf {
namespace {

TEST(NumberTest, FromTextNormalises) {
  struct Case {
    std::string in;
    enum { Int, Double, Text } kind;
    std::string text;
  };
  const Case cases[] = {
      {"5", Case::Int, "5"},
      {"5.000", Case::Int, "5"},
      {"1e3", Case::Int, "1000"},
      {"-0", Case::Int, "0"},
      {"+7", Case::Int, "7"},
      {"-9223372036854775808", Case::Int, "-9223372036854775808"},
      {"9223372036854775807", Case::Int, "9223372036854775807"},
      {"9223372036854775808", Case::Double, "9223372036854775808"},
      {"0.5", Case::Double, "0.5"},
      {"-2.25e1", Case::Double, "-22.5"},
      {"1e20", Case::Double, "100000000000000000000"},
      {"0.1", Case::Text, "0.1"},
      {"1.50e-3", Case::Text, "0.0015"},
      {"123456789012345678901234567890", Case::Text, "123456789012345678901234567890"},
      {"-18446744073709551617", Case::Text, "-18446744073709551617"},
  };
  for (const auto& c : cases) {
    auto n = Number::fromText(c.in);
    ASSERT_TRUE(n.has_value()) << c.in << ": " << n.error().message();
    EXPECT_EQ(n->isInt64(), c.kind == Case::Int) << c.in;
    EXPECT_EQ(n->isDouble(), c.kind == Case::Double) << c.in;
    EXPECT_EQ(n->text(), c.text) << c.in;
    auto again = Number::fromText(n->text());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *n) << c.in;
  }
}

TEST(NumberTest, FromTextRejectsMalformedAndAbsurdInput) {
  for (const std::string& in :
       std::vector<std::string>{"", "-", "abc", "1e", "1e+", "--1", "1.2.3", "0x10", " 1", "1 ", ".",
                                "1e999999999", "1e-999999999", std::string(2000, '7')}) {
    EXPECT_FALSE(Number::fromText(in).has_value()) << in;
  }
}

TEST(NumberTest, FromDoubleKeepsIntegersAsInts) {
  EXPECT_EQ(Number::fromDouble(3.0), Number::fromInt(3));
  EXPECT_EQ(Number::fromDouble(-0.0), Number::fromInt(0));
  EXPECT_TRUE(Number::fromDouble(2.5).isDouble());
  EXPECT_EQ(Number::fromDouble(1e300).toInt64(), std::nullopt);
}

TEST(ValueTest, SetsCollapseKnownDuplicatesAndSort) {
  auto s = Value::set(Type::string(), {Value::string("b"), Value::string("a"), Value::string("b")});
  ASSERT_EQ(s.length(), 2u);
  EXPECT_EQ(s.elements()[0].asString(), "a");
  EXPECT_EQ(s.elements()[1].asString(), "b");
  EXPECT_EQ(s, Value::set(Type::string(), {Value::string("a"), Value::string("b")}));

  // Two unknowns are two distinct elements; collapsing them would shrink the configured set.
  auto u = Value::set(Type::string(), {Value::unknown(Type::string()), Value::unknown(Type::string())});
  EXPECT_EQ(u.length(), 2u);
  EXPECT_FALSE(u.isWhollyKnown());
  EXPECT_TRUE(u.isKnown());

  auto nums = Value::set(Type::number(), {Value::number(10), Value::number(Number::fromDouble(2.5)),
                                          Value::number(*Number::fromText("1e30")), Value::number(-3)});
  std::vector<std::string> order;
  for (const auto& e : nums.elements()) order.push_back(e.asNumber().text());
  EXPECT_EQ(order, (std::vector<std::string>{"-3", "2.5", "10", "1000000000000000000000000000000"}));
}

TEST(ValueTest, ObjectsAndKnownness) {
  const auto ot = Type::object({{"a", Type::string()}, {"n", Type::list(Type::number())}});
  auto o = Value::objectOf(ot, {{"a", Value::string("x")}});
  EXPECT_EQ(o.type(), ot);
  ASSERT_NE(o.attr("n"), nullptr);
  EXPECT_TRUE(o.attr("n")->isNull());
  EXPECT_EQ(o.attr("n")->type(), Type::list(Type::number()));
  EXPECT_EQ(o.attr("missing"), nullptr);
  EXPECT_TRUE(o.isWhollyKnown());

  auto deep =
      o.withAttr("n", Value::list(Type::number(), {Value::number(1), Value::unknown(Type::number())}));
  EXPECT_EQ(deep.type(), ot);
  EXPECT_TRUE(deep.isKnown());
  EXPECT_FALSE(deep.isWhollyKnown());
  EXPECT_NE(deep, o);
  EXPECT_EQ(deep.attr("a")->asString(), "x");
  EXPECT_EQ(deep.debugString(), "{a = \"x\", n = [1, (unknown)]}");

  EXPECT_NE(Value::null(Type::string()), Value::unknown(Type::string()));
  EXPECT_NE(Value::null(Type::string()), Value::null(Type::number()));
  EXPECT_EQ(Value::unknown(Type::string()), Value::unknown(Type::string()));
}

TEST(ValueTest, WrongKindAccessorsAreHarmless) {
  auto v = Value::string("x");
  EXPECT_EQ(v.elements().size(), 0u);
  EXPECT_EQ(v.entries().size(), 0u);
  EXPECT_FALSE(v.asBool());
  EXPECT_EQ(Value::null(Type::list(Type::string())).length(), 0u);
}

TEST(TypeJSONTest, RoundTrips) {
  const std::pair<Type, std::string> cases[] = {
      {Type::string(), R"("string")"},
      {Type::dynamic(), R"("dynamic")"},
      {Type::set(Type::string()), R"(["set","string"])"},
      {Type::map(Type::boolean()), R"(["map","bool"])"},
      {Type::list(Type::object({{"n", Type::number()}, {"a", Type::string()}})),
       R"(["list",["object",{"a":"string","n":"number"}]])"},
      {Type::tuple({Type::string(), Type::list(Type::dynamic())}),
       R"(["tuple",["string",["list","dynamic"]]])"},
      {Type::object({}), R"(["object",{}])"},
  };
  for (const auto& [t, json] : cases) {
    EXPECT_EQ(t.toJSON(), json);
    auto back = Type::fromJSON(json);
    ASSERT_TRUE(back.has_value()) << json;
    EXPECT_EQ(*back, t) << json;
  }
  // The optional-attributes list of type constraints is accepted and ignored.
  EXPECT_EQ(*Type::fromJSON(R"(["object",{"a":"string"},["a"]])"), Type::object({{"a", Type::string()}}));
}

TEST(TypeJSONTest, RejectsInvalidDescriptions) {
  std::string deep = "\"string\"";
  for (int i = 0; i < 100; ++i) deep = "[\"list\"," + deep + "]";
  for (const std::string& in : std::vector<std::string>{
           "", "string", "\"str\"", "[]", "[\"list\"]", "[\"list\",\"string\",1]", "[\"object\",[]]",
           "[\"tuple\",{}]", "[\"frob\",\"string\"]", "42", "[\"list\",\"string\"", deep}) {
    EXPECT_FALSE(Type::fromJSON(in).has_value()) << in;
  }
}

TEST(ImpliedTypeTest, NestingModes) {
  WireBlock inner;
  inner.attributes.push_back({.name = "port", .type = Type::number()});
  WireBlock dynInner;
  dynInner.attributes.push_back({.name = "any", .type = Type::dynamic()});

  WireBlock b;
  b.attributes.push_back({.name = "id", .type = Type::string()});
  b.blockTypes.push_back({.typeName = "single", .block = inner, .nesting = WireNestedBlock::Nesting::Single});
  b.blockTypes.push_back({.typeName = "group", .block = inner, .nesting = WireNestedBlock::Nesting::Group});
  b.blockTypes.push_back({.typeName = "list", .block = inner, .nesting = WireNestedBlock::Nesting::List});
  b.blockTypes.push_back({.typeName = "set", .block = inner, .nesting = WireNestedBlock::Nesting::Set});
  b.blockTypes.push_back({.typeName = "map", .block = inner, .nesting = WireNestedBlock::Nesting::Map});
  b.blockTypes.push_back({.typeName = "dlist", .block = dynInner, .nesting = WireNestedBlock::Nesting::List});
  b.blockTypes.push_back({.typeName = "dmap", .block = dynInner, .nesting = WireNestedBlock::Nesting::Map});

  const auto obj = Type::object({{"port", Type::number()}});
  EXPECT_EQ(impliedType(b), Type::object({{"id", Type::string()},
                                          {"single", obj},
                                          {"group", obj},
                                          {"list", Type::list(obj)},
                                          {"set", Type::set(obj)},
                                          {"map", Type::map(obj)},
                                          {"dlist", Type::dynamic()},
                                          {"dmap", Type::dynamic()}}));
}

}  // namespace
}  // namespace tf
