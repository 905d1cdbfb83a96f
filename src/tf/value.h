// Terraform's value model (cty): typed values that may be null or unknown at any depth.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tf {

class Type {
 public:
  enum class Kind { Dynamic, String, Number, Bool, List, Set, Map, Object, Tuple };

  Type();  // dynamic
  static Type dynamic();
  static Type string();
  static Type number();
  static Type boolean();
  static Type list(Type element);
  static Type set(Type element);
  static Type map(Type element);
  static Type object(std::map<std::string, Type> attributes);
  static Type tuple(std::vector<Type> elements);

  Kind kind() const;
  bool isPrimitive() const;
  bool isCollection() const;                              // list, set or map
  const Type& element() const;                            // list, set, map
  const std::map<std::string, Type>& attributes() const;  // object
  const std::vector<Type>& tupleElements() const;         // tuple

  // True when the type is dynamic or has a dynamic part anywhere inside.
  bool hasDynamicTypes() const;

  bool operator==(const Type& other) const;
  bool operator!=(const Type& other) const { return !(*this == other); }

  // cty type JSON, e.g. ["set","string"].
  std::string toJSON() const;
  [[nodiscard]] static kx::Result<Type> fromJSON(std::string_view json);
  // The same from an already parsed document; `depth` counts enclosing types.
  [[nodiscard]] static kx::Result<Type> fromJSONValue(const nlohmann::json& json, int depth = 0);

  struct Rep;

 private:
  static Type fromRep(std::shared_ptr<const Rep> rep);
  std::shared_ptr<const Rep> rep_;
};

// An arbitrary-precision-safe number: an int64, a double, or decimal text for anything else.
class Number {
 public:
  Number() = default;
  static Number fromInt(int64_t v);
  static Number fromDouble(double v);
  // Decimal text (as in JSON); normalised to int64 or double when exact.
  [[nodiscard]] static kx::Result<Number> fromText(std::string_view text);

  bool isInt64() const { return kind_ == K::Int; }
  bool isDouble() const { return kind_ == K::Double; }
  std::optional<int64_t> toInt64() const;  // when integral and in range
  double toDouble() const;
  std::string text() const;  // exact decimal text

  bool operator==(const Number& other) const;

 private:
  enum class K { Int, Double, Text } kind_ = K::Int;
  int64_t i_ = 0;
  double d_ = 0;
  std::string t_;
};

class Value {
 public:
  Value();  // null of dynamic type

  static Value null(Type t);
  static Value unknown(Type t);
  static Value string(std::string s);
  static Value number(Number n);
  static Value number(int64_t n) { return number(Number::fromInt(n)); }
  static Value boolean(bool b);
  static Value list(Type element, std::vector<Value> elements);
  // Duplicate elements collapse; order is canonical (sorted by the value's ordering).
  static Value set(Type element, std::vector<Value> elements);
  static Value map(Type element, std::map<std::string, Value> entries);
  // The same for a collection type already at hand: decoders build many values of one type,
  // and each then shares that type instead of holding a copy of its own.
  static Value listOf(const Type& listType, std::vector<Value> elements);
  static Value setOf(const Type& setType, std::vector<Value> elements);
  static Value mapOf(const Type& mapType, std::map<std::string, Value> entries);
  // The object type is derived from the attribute values' types.
  static Value object(std::map<std::string, Value> attributes);
  // An object of the given type: missing attributes become null of their type; attributes
  // the type lacks are dropped.
  static Value objectOf(const Type& objectType, std::map<std::string, Value> attributes);
  static Value tuple(std::vector<Value> elements);

  const Type& type() const;
  bool isNull() const;
  bool isKnown() const;        // false only for an unknown at this level
  bool isWhollyKnown() const;  // no unknown anywhere inside

  // Accessors; calling one of the wrong kind (or on null/unknown) is a programming error.
  const std::string& asString() const;
  const Number& asNumber() const;
  bool asBool() const;
  const std::vector<Value>& elements() const;           // list, set, tuple
  const std::map<std::string, Value>& entries() const;  // map, object
  const Value* attr(std::string_view name) const;       // object attribute or nullptr
  size_t length() const;                                // collection length

  // Structural equality: same type, same nullness and knownness, same content.
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
  // A total order used for canonical set order.
  static bool less(const Value& a, const Value& b);

  // A copy with the attribute replaced (object only).
  Value withAttr(const std::string& name, Value v) const;

  // Human-readable form for logs and test failures.
  std::string debugString() const;

  struct Rep;

 private:
  std::shared_ptr<const Rep> rep_;
};

// A known primitive value as another primitive type, as Terraform converts them: numbers
// and bools to their text, texts to numbers or bools when they spell one. Nothing when not
// convertible.
std::optional<Value> convertPrimitive(const Value& v, const Type& to);

}  // namespace tf
