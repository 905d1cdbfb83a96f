/*
 * Builds an Attribute in steps. A factory sets the type and description and, for a collection, the
 * element or nested schema; the modifiers then write to that attribute and return the same
 * Builder, so calls chain. The element has to exist before the modifiers run, because some of them
 * pick their target by it. Each modifier overwrites what an earlier call stored, and none checks
 * whether the settings fit together; SchemaChecker does that later.
 */
#include "tf/schema_builder.h"

#include <memory>
#include <utility>

namespace tf::attr {

namespace {

Attribute primitive(ValueType type, std::string description) {
  Attribute a;
  a.type = type;
  a.description = std::move(description);
  return a;
}

Builder primitiveCollection(ValueType type, std::string description) {
  Attribute a = primitive(type, std::move(description));
  // Setting elem is what makes valueTarget() pick the element rather than the collection. The
  // element is a String whichever collection type is asked for.
  a.elem = std::make_shared<Attribute>(primitive(ValueType::String, {}));
  return Builder(std::move(a));
}

Builder block(ValueType type, std::string description, SchemaMap fields) {
  Attribute a = primitive(type, std::move(description));
  // elem stays empty here, so a validator given to a block list or set is stored on the collection
  // itself.
  a.elemResource = std::make_shared<Resource>();
  a.elemResource->schema = std::move(fields);
  return Builder(std::move(a));
}

}  // namespace

Builder& Builder::required() {
  attribute_.required = true;
  return *this;
}

Builder& Builder::optional() {
  attribute_.optional = true;
  return *this;
}

Builder& Builder::computed() {
  attribute_.computed = true;
  return *this;
}

Builder& Builder::forceNew() {
  attribute_.forceNew = true;
  return *this;
}

Builder& Builder::sensitive() {
  attribute_.sensitive = true;
  return *this;
}

Builder& Builder::writeOnly() {
  attribute_.writeOnly = true;
  return *this;
}

Builder& Builder::defaultValue(Value v) {
  attribute_.defaultValue = std::move(v);
  return *this;
}

// May be set beside defaultValue, but withDefaults then uses the value and does not call the
// function; SchemaChecker reports the pair.
Builder& Builder::defaultFunc(DefaultFunc f) {
  attribute_.defaultFunc = std::move(f);
  return *this;
}

Builder& Builder::deprecated(std::string message) {
  attribute_.deprecated = std::move(message);
  return *this;
}

Builder& Builder::validate(ValidateFunc f) {
  valueTarget().validate = std::move(f);
  return *this;
}

Builder& Builder::stateFunc(StateFunc f) {
  valueTarget().stateFunc = std::move(f);
  return *this;
}

Builder& Builder::diffSuppress(DiffSuppressFunc f) {
  valueTarget().diffSuppress = std::move(f);
  return *this;
}

// Goes to the attribute itself even for a collection, unlike diffSuppress; SchemaChecker reports
// it there.
Builder& Builder::diffSuppressWithMeta(MetaDiffSuppressFunc f) {
  attribute_.diffSuppressWithMeta = std::move(f);
  return *this;
}

// The assignment replaces the whole list, so a second call drops the keys of the first. Pass all
// keys in one call; the same holds for the three modifiers below.
Builder& Builder::conflictsWith(std::initializer_list<std::string> keys) {
  attribute_.conflictsWith = keys;
  return *this;
}

Builder& Builder::requiredWith(std::initializer_list<std::string> keys) {
  attribute_.requiredWith = keys;
  return *this;
}

Builder& Builder::exactlyOneOf(std::initializer_list<std::string> keys) {
  attribute_.exactlyOneOf = keys;
  return *this;
}

Builder& Builder::atLeastOneOf(std::initializer_list<std::string> keys) {
  attribute_.atLeastOneOf = keys;
  return *this;
}

Builder& Builder::minItems(int n) {
  attribute_.minItems = n;
  return *this;
}

// Zero means no upper limit, both to the checker and in wireBlock.
Builder& Builder::maxItems(int n) {
  attribute_.maxItems = n;
  return *this;
}

Builder& Builder::setHash(SetHashFunc f) {
  attribute_.setHash = std::move(f);
  return *this;
}

// Decided anew at each call: stringSet(d).validate(f) stores f on the String element, while
// string(d).validate(f) and blockSet(d, fields).validate(f) store it on the attribute itself.
Attribute& Builder::valueTarget() { return attribute_.elem ? *attribute_.elem : attribute_; }

Builder string(std::string description) {
  return Builder(primitive(ValueType::String, std::move(description)));
}
Builder integer(std::string description) {
  return Builder(primitive(ValueType::Int, std::move(description)));
}
Builder number(std::string description) {
  return Builder(primitive(ValueType::Float, std::move(description)));
}
Builder boolean(std::string description) {
  return Builder(primitive(ValueType::Bool, std::move(description)));
}

Builder stringSet(std::string description) {
  return primitiveCollection(ValueType::Set, std::move(description));
}
Builder stringList(std::string description) {
  return primitiveCollection(ValueType::List, std::move(description));
}
Builder stringMap(std::string description) {
  return primitiveCollection(ValueType::Map, std::move(description));
}

Builder blockList(std::string description, SchemaMap fields) {
  return block(ValueType::List, std::move(description), std::move(fields));
}
Builder blockSet(std::string description, SchemaMap fields) {
  return block(ValueType::Set, std::move(description), std::move(fields));
}

}  // namespace tf::attr
