// Values of servertypestatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::servertypestatus {

enum class Enum : std::uint8_t { Experimental = 1, Available, Deprecated };

inline constexpr std::string_view kTexts[] = {"experimental", "available", "deprecated"};

KX_ENUM_PACKAGE(servertypestatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::servertypestatus
