// Reading the fields of one element of a nested block (a set or list entry), with the
// zero value for a field that is absent, null or unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tf/value.h"

namespace kestrane {

inline std::string blockString(const tf::Value& element, std::string_view name) {
  const tf::Value* v = element.isNull() || !element.isKnown() ? nullptr : element.attr(name);
  if (v == nullptr || v->isNull() || !v->isKnown() || v->type() != tf::Type::string()) return {};
  return v->asString();
}

inline int64_t blockInt(const tf::Value& element, std::string_view name) {
  const tf::Value* v = element.isNull() || !element.isKnown() ? nullptr : element.attr(name);
  if (v == nullptr || v->isNull() || !v->isKnown() || v->type() != tf::Type::number()) return 0;
  return v->asNumber().toInt64().value_or(0);
}

}  // namespace kestrane
