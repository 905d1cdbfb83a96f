// Values of volumetype.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::volumetype {

enum class Enum : std::uint8_t { Image = 1, Volume, Raw };

inline constexpr std::string_view kTexts[] = {"image", "volume", "raw"};

KX_ENUM_PACKAGE(volumetype)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::volumetype
