// Values of storagetype.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::storagetype {

enum class Enum : std::uint8_t { Local = 1, Network };

inline constexpr std::string_view kTexts[] = {"local", "network"};

KX_ENUM_PACKAGE(storagetype)

}  // namespace api::storagetype
