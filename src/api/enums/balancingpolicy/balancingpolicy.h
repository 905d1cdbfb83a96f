// Values of balancingpolicy.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::balancingpolicy {

enum class Enum : std::uint8_t { LeastConnections = 1, RoundRobin, SourceAddress };

inline constexpr std::string_view kTexts[] = {"least-connections", "round-robin", "source-address"};

KX_ENUM_PACKAGE(balancingpolicy)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::balancingpolicy
