#include <gtest/gtest.h>

#include "framework_fixture.h"

namespace tf {
namespace {

const WireAttribute* findAttr(const WireBlock& b, const std::string& name) {
  for (const auto& a : b.attributes)
    if (a.name == name) return &a;
  return nullptr;
}
const WireNestedBlock* findBlock(const WireBlock& b, const std::string& name) {
  for (const auto& nb : b.blockTypes)
    if (nb.typeName == name) return &nb;
  return nullptr;
}

TEST(SchemaWire, ResourceMapsAttributesBlocksIdAndTimeouts) {
  WireSchema w = wireSchema(testing::widgetResource(), false);
  const WireAttribute* id = findAttr(w.block, "id");
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->optional && id->computed && !id->required);
  EXPECT_EQ(id->type, Type::string());

  EXPECT_EQ(findAttr(w.block, "disk_size")->type, Type::number());
  EXPECT_EQ(findAttr(w.block, "tags")->type, Type::set(Type::string()));
  EXPECT_EQ(findAttr(w.block, "data")->type, Type::map(Type::string()));
  const WireAttribute* status = findAttr(w.block, "status");
  EXPECT_TRUE(status->computed && !status->optional);
  EXPECT_EQ(findAttr(w.block, "listener"), nullptr);

  const WireNestedBlock* listener = findBlock(w.block, "listener");
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->nesting, WireNestedBlock::Nesting::Set);
  const WireNestedBlock* hc = findBlock(w.block, "healthcheck");
  ASSERT_NE(hc, nullptr);
  EXPECT_EQ(hc->nesting, WireNestedBlock::Nesting::List);
  EXPECT_EQ(hc->maxItems, 1);
  EXPECT_EQ(hc->minItems, 0);
  EXPECT_EQ(findAttr(hc->block, "id"), nullptr);  // nested blocks get no id

  const WireNestedBlock* t = findBlock(w.block, "timeouts");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->nesting, WireNestedBlock::Nesting::Single);
  ASSERT_EQ(t->block.attributes.size(), 2u);
  EXPECT_EQ(t->block.attributes[0].name, "create");
  EXPECT_EQ(t->block.attributes[1].name, "delete");
  EXPECT_TRUE(t->block.attributes[0].optional);
  EXPECT_EQ(w.block.description, "A widget");
}

TEST(SchemaWire, RequiredBlocksComputedOnlyListsAndDataSources) {
  Resource r;
  auto sub = std::make_shared<Resource>(testing::healthcheckBlock());
  r.schema["rule"] = {.type = ValueType::List, .required = true, .elemResource = sub, .maxItems = 1};
  r.schema["found"] = {.type = ValueType::List, .computed = true, .elemResource = sub};
  r.schema["id"] = {.type = ValueType::String, .required = true};
  WireSchema w = wireSchema(r, true);
  const WireNestedBlock* rule = findBlock(w.block, "rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->minItems, 1);
  EXPECT_EQ(rule->maxItems, 1);
  const WireAttribute* found = findAttr(w.block, "found");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->type.kind(), Type::Kind::List);
  EXPECT_EQ(found->type.element().kind(), Type::Kind::Object);
  // A declared id is kept as declared; no time-outs declared, no timeouts block.
  EXPECT_TRUE(findAttr(w.block, "id")->required);
  EXPECT_EQ(findBlock(w.block, "timeouts"), nullptr);
}

TEST(SchemaWire, ProviderKeysKeepTheirFlags) {
  SchemaMap s;
  s["account"] = {
      .type = ValueType::String, .optional = true, .defaultFunc = [] { return std::optional<Value>(); }};
  s["token"] = {.type = ValueType::String, .required = true, .sensitive = true, .defaultFunc = [] {
                  return std::optional<Value>(Value::string("env"));
                }};
  s["old"] = {.type = ValueType::String, .optional = true, .deprecated = "gone"};
  WireSchema w = wireProviderSchema(s);
  EXPECT_EQ(findAttr(w.block, "id"), nullptr);
  EXPECT_TRUE(findAttr(w.block, "account")->optional);
  // Required with a default function that yields a value is reported optional.
  const WireAttribute* token = findAttr(w.block, "token");
  EXPECT_TRUE(token->optional && !token->required && token->sensitive);
  EXPECT_TRUE(findAttr(w.block, "old")->deprecated);
}

}  // namespace
}  // namespace tf
