// How declarative attributes map onto wire types and values: the one place that decides
// which attributes are nested blocks, what each one's type and zero value are, and how a
// value written by a resource is converted into the declared type.
#pragma once

#include <string>

#include "common/error.h"
#include "tf/schema.h"
#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf::shape {

inline constexpr const char* kIdKey = "id";
inline constexpr const char* kTimeoutsKey = "timeouts";

bool isComputedOnly(const Attribute& a);
// A list or set of a nested resource that the configuration may write: a nested block.
bool isBlock(const Attribute& a);

Type attributeType(const Attribute& a);
Type blockType(const SchemaMap& schema);  // object type of one block element (no id)
WireBlock wireBlock(const SchemaMap& schema, const std::string& description);

// The zero value of the attribute's type: "", 0, false, empty collection; nested objects
// have every attribute at its zero value.
Value zeroValue(const Attribute& a);
// The value with every null or unknown inside replaced by the zero value of its attribute.
Value zeroFilled(const Value& v, const Attribute& a);
Value zeroFilledObject(const Value& v, const SchemaMap& schema);
bool isZero(const Value& v);

// Converts between compatible types: numbers and bools to and from text, lists, sets and
// tuples among each other, maps and objects among each other (missing attributes null).
[[nodiscard]] kx::Result<Value> convertTo(const Value& v, const Type& t);

// Every unknown inside replaced by null of its type.
Value unknownsToNull(const Value& v);
// Null nested-block collections replaced by empty ones, at every depth.
Value emptyBlocks(const Value& object, const SchemaMap& schema);

// The object with every null top-level attribute that has a default (value or function)
// set to it.
Value withDefaults(const Value& object, const Type& type, const SchemaMap& schema);

// The object with every write-only attribute null: what plans and states hold.
Value withoutWriteOnly(const Value& object, const SchemaMap& schema);
// Declarations the framework cannot serve: a write-only attribute that would have to be stored
// (computed, defaulted, a state function, forcing replacement) or that is nested in a block.
// One message per fault, naming the attribute by its dotted key.
std::vector<std::string> schemaFaults(const SchemaMap& schema, bool nested = false);

// Text form of a primitive value as state functions and diff suppression see it.
std::string primitiveText(const Value& v);

}  // namespace tf::shape
