/*
 * Checks that schemas written with the attr builder equal those written by hand. The fixture's
 * widget is rebuilt with the builder, then both are compared field by field, in their wire form
 * and by the diagnostics a server gives for the same configurations. A second, small schema covers
 * modifiers that the widget does not use. Functions cannot be compared for equality, so the field
 * check looks only at their presence and the validation test at their effect.
 */
#include "tf/schema_builder.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"

namespace tf {
namespace {

using namespace tf::testing;

// The widget of the fixture, written with the builder; its functions are the fixture's own.
Resource builtWidget() {
  // The copy in r brings along everything but the schema, which is then replaced. The functions
  // are taken from hand, which stays untouched, so overwriting r.schema cannot destroy what h
  // still refers to.
  const Resource hand = widgetResource();
  const auto& h = hand.schema;
  Resource r = hand;
  r.schema = {
      {"name", attr::string("").optional()},
      {"status", attr::string("").computed()},
      {"zone", attr::string("").optional().computed().forceNew()},
      {"locked", attr::boolean("").optional().defaultValue(Value::boolean(false))},
      {"user_data", attr::string("")
                        .optional()
                        .stateFunc(h.at("user_data").stateFunc)
                        .conflictsWith({"user_data_base64"})},
      {"user_data_base64", attr::string("").optional().conflictsWith({"user_data"})},
      {"image", attr::string("").optional().computed().forceNew().exactlyOneOf({"image", "volume"})},
      {"volume", attr::string("").optional().computed().exactlyOneOf({"image", "volume"})},
      {"disk_size",
       attr::integer("").optional().computed().validate(h.at("disk_size").validate).requiredWith({"image"})},
      {"tags", attr::stringSet("").optional().validate(h.at("tags").elem->validate)},
      {"data", attr::stringMap("").optional().diffSuppress(h.at("data").elem->diffSuppress)},
      {"listener", attr::blockSet("", listenerBlock().schema).optional()},
      {"healthcheck", attr::blockList("", healthcheckBlock().schema).optional().maxItems(1)},
  };
  return r;
}

// Every field but the functions, which are compared by presence.
void expectSameAttribute(const Attribute& built, const Attribute& hand, const std::string& key) {
  // Adds the dotted path to each failure message. The recursion extends it, giving names such as
  // tags.elem or listener.in, so a mismatch deep in a block can be located.
  SCOPED_TRACE(key);
  EXPECT_EQ(built.type, hand.type);
  EXPECT_EQ(built.required, hand.required);
  EXPECT_EQ(built.optional, hand.optional);
  EXPECT_EQ(built.computed, hand.computed);
  EXPECT_EQ(built.forceNew, hand.forceNew);
  EXPECT_EQ(built.sensitive, hand.sensitive);
  EXPECT_EQ(built.defaultValue, hand.defaultValue);
  // Negation turns each std::function into a bool that says whether it is empty, so two different
  // functions in the same field still pass.
  EXPECT_EQ(!built.defaultFunc, !hand.defaultFunc);
  EXPECT_EQ(built.description, hand.description);
  EXPECT_EQ(built.deprecated, hand.deprecated);
  EXPECT_EQ(!built.validate, !hand.validate);
  EXPECT_EQ(!built.stateFunc, !hand.stateFunc);
  EXPECT_EQ(!built.diffSuppress, !hand.diffSuppress);
  EXPECT_EQ(built.conflictsWith, hand.conflictsWith);
  EXPECT_EQ(built.requiredWith, hand.requiredWith);
  EXPECT_EQ(built.exactlyOneOf, hand.exactlyOneOf);
  EXPECT_EQ(built.atLeastOneOf, hand.atLeastOneOf);
  EXPECT_EQ(!built.setHash, !hand.setHash);
  EXPECT_EQ(built.minItems, hand.minItems);
  EXPECT_EQ(built.maxItems, hand.maxItems);
  // Asserts that both sides have an element or neither does, because the next line dereferences
  // both. A failed ASSERT leaves only this call, so the caller goes on to its next attribute.
  ASSERT_EQ(!built.elem, !hand.elem);
  if (built.elem) expectSameAttribute(*built.elem, *hand.elem, key + ".elem");
  ASSERT_EQ(!built.elemResource, !hand.elemResource);
  if (built.elemResource) {
    // With equal sizes, finding each hand-written name in the built schema proves that the names
    // are the same; at throws if one is missing.
    ASSERT_EQ(built.elemResource->schema.size(), hand.elemResource->schema.size());
    for (const auto& [name, a] : hand.elemResource->schema)
      expectSameAttribute(built.elemResource->schema.at(name), a, key + "." + name);
  }
}

TEST(SchemaBuilder, WidgetEqualsTheHandBuiltOneFieldByFieldAndOnTheWire) {
  const Resource built = builtWidget();
  const Resource hand = widgetResource();
  // Needed because the loop walks only the hand-written names and would not notice an extra built
  // one.
  ASSERT_EQ(built.schema.size(), hand.schema.size());
  for (const auto& [name, a] : hand.schema) expectSameAttribute(built.schema.at(name), a, name);
  EXPECT_EQ(wireSchema(built, false), wireSchema(hand, false));
}

TEST(SchemaBuilder, ModifiersTheWidgetDoesNotUse) {
  // Its result does not matter, since only the presence of a hash function is compared. The same
  // goes for the fallback below.
  const auto hash = [](const Value&) { return 1; };
  const auto fallback = [] { return std::optional<Value>(Value::string("env")); };
  SchemaMap built{
      {"token", attr::string("Secret").required().sensitive().defaultFunc(fallback)},
      {"old", attr::number("Ratio").optional().deprecated("use new")},
      {"ports", attr::blockSet("Ports", listenerBlock().schema).required().minItems(2).setHash(hash)},
      {"names", attr::stringList("Names").computed().atLeastOneOf({"names", "ports"})},
  };
  SchemaMap hand;
  // The expected attributes name just the fields that a modifier should set; the others keep their
  // defaults, so a modifier that touches anything more fails the comparison.
  hand["token"] = {.type = ValueType::String,
                   .required = true,
                   .sensitive = true,
                   .defaultFunc = fallback,
                   .description = "Secret"};
  hand["old"] = {.type = ValueType::Float, .optional = true, .description = "Ratio", .deprecated = "use new"};
  hand["ports"] = {.type = ValueType::Set,
                   .required = true,
                   .description = "Ports",
                   .elemResource = std::make_shared<Resource>(listenerBlock()),
                   .setHash = hash,
                   .minItems = 2};
  // For a list of strings the builder has to supply the element attribute itself, which is spelt
  // out here as elem.
  hand["names"] = {.type = ValueType::List,
                   .computed = true,
                   .description = "Names",
                   .atLeastOneOf = {"names", "ports"},
                   .elem = primitive(ValueType::String)};
  for (const auto& [name, a] : hand) expectSameAttribute(built.at(name), a, name);
  EXPECT_EQ(wireProviderSchema(built), wireProviderSchema(hand));
}

// Element validators and diff suppressors must sit on the element, where the framework
// calls them per element: validation of the built widget gives the hand-built diagnostics.
TEST(SchemaBuilder, CollectionFunctionsApplyToEachElement) {
  const Resource built = builtWidget();
  // The collection itself must carry no function. The widget's own were taken from elem in
  // builtWidget and have to end up there again.
  EXPECT_FALSE(built.schema.at("tags").validate);
  EXPECT_FALSE(built.schema.at("data").diffSuppress);

  // Both versions are served by one provider under different names, so the same configuration can
  // be validated against each. Validation needs no configure call first.
  ProviderDefinition def;
  def.resources = {{"hand", widgetResource()}, {"built", built}};
  auto server = newProviderServer(std::move(def));
  // The configurations aim at an element validator with the tag bad, an attribute validator with
  // the size -1, and the conflict between the two user data attributes. The second sets image
  // because disk_size requires it.
  for (const Value& config :
       {widget({{"tags", tags({"tag-a", "bad"})}}), widget({{"disk_size", num(-1)}, {"image", str("img")}}),
        widget({{"user_data", str("x")}, {"user_data_base64", str("eA==")}})}) {
    const Diagnostics expected = server->validateResourceConfig("hand", config);
    // Guards the comparison below: if the hand-built widget gave no error, two empty lists would
    // be equal and prove nothing.
    ASSERT_TRUE(expected.hasError());
    EXPECT_EQ(server->validateResourceConfig("built", config), expected);
  }
}

}  // namespace
}  // namespace tf
