// Values of mode.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::mode {

enum class Enum : std::uint8_t { Nat = 1, Route };

inline constexpr std::string_view kTexts[] = {"nat", "route"};

KX_ENUM_PACKAGE(mode)

}  // namespace api::mode
