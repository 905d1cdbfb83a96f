// A fluent way to declare schema attributes:
//   r.schema = {{"name", attr::string("User editable label").optional()}, ...};
// Each factory fixes the value type and description; the modifiers set one field each.
// For collections of primitives (stringSet/List/Map) validate, stateFunc and diffSuppress
// apply to the element, which is where the framework reads them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tf/schema.h"

namespace tf::attr {

class Builder {
 public:
  explicit Builder(Attribute attribute) : attribute_(std::move(attribute)) {}

  Builder& required();
  Builder& optional();
  Builder& computed();
  Builder& forceNew();
  Builder& sensitive();
  Builder& writeOnly();
  Builder& defaultValue(Value v);
  Builder& defaultFunc(DefaultFunc f);
  Builder& deprecated(std::string message);
  Builder& validate(ValidateFunc f);
  Builder& stateFunc(StateFunc f);
  Builder& diffSuppress(DiffSuppressFunc f);
  Builder& diffSuppressWithMeta(MetaDiffSuppressFunc f);  // primitives only
  Builder& conflictsWith(std::initializer_list<std::string> keys);
  Builder& requiredWith(std::initializer_list<std::string> keys);
  Builder& exactlyOneOf(std::initializer_list<std::string> keys);
  Builder& atLeastOneOf(std::initializer_list<std::string> keys);
  Builder& minItems(int n);
  Builder& maxItems(int n);
  Builder& setHash(SetHashFunc f);

  // Implicit so that builders stand wherever an attribute is expected.
  operator Attribute() const { return attribute_; }

 private:
  // The element of a collection of primitives, else the attribute itself.
  Attribute& valueTarget();

  Attribute attribute_;
};

Builder string(std::string description);
Builder integer(std::string description);
Builder number(std::string description);  // floating point
Builder boolean(std::string description);

// Collections of texts.
Builder stringSet(std::string description);
Builder stringList(std::string description);
Builder stringMap(std::string description);

// Nested blocks whose elements hold `fields`.
Builder blockList(std::string description, SchemaMap fields);
Builder blockSet(std::string description, SchemaMap fields);

}  // namespace tf::attr
