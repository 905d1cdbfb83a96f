// Unique, time-ordered identifiers with a prefix.
#pragma once

#include <string>
#include <string_view>

#include "common/context.h"

namespace tf {

inline constexpr std::string_view kUniqueIdPrefix = "terraform-";
// The UTC time as YYYYMMDDhhmmss plus 4 fraction digits, then a process-wide counter as
// 8 lower-case hex digits.
inline constexpr size_t kUniqueIdSuffixLength = 26;

std::string prefixedUniqueId(std::string_view prefix, const kx::Clock& clock = kx::systemClock());
inline std::string uniqueId() { return prefixedUniqueId(kUniqueIdPrefix); }

}  // namespace tf
