// The schema as the protocol carries it: blocks of typed attributes and nested blocks.
// The framework's declarative schema converts into this form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tf/value.h"

namespace tf {

struct WireAttribute {
  std::string name;
  Type type;
  std::string description;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool deprecated = false;
  bool writeOnly = false;

  bool operator==(const WireAttribute&) const = default;
};

struct WireNestedBlock;

struct WireBlock {
  std::vector<WireAttribute> attributes;
  std::vector<WireNestedBlock> blockTypes;
  std::string description;
  bool deprecated = false;

  bool operator==(const WireBlock&) const;
};

struct WireNestedBlock {
  enum class Nesting { Single = 1, List = 2, Set = 3, Map = 4, Group = 5 };
  std::string typeName;
  WireBlock block;
  Nesting nesting = Nesting::List;
  int64_t minItems = 0;
  int64_t maxItems = 0;

  bool operator==(const WireNestedBlock&) const = default;
};

// Defined once the nested block is complete.
inline bool WireBlock::operator==(const WireBlock&) const = default;

struct WireSchema {
  int64_t version = 0;
  WireBlock block;

  bool operator==(const WireSchema&) const = default;
};

// The object type of values of a block (implied type).
Type impliedType(const WireBlock& block);

}  // namespace tf
