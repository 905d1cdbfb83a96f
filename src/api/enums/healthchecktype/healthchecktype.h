// Values of healthchecktype.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::healthchecktype {

enum class Enum : std::uint8_t { Tcp = 1, Http };

inline constexpr std::string_view kTexts[] = {"tcp", "http"};

KX_ENUM_PACKAGE(healthchecktype)

}  // namespace api::healthchecktype
