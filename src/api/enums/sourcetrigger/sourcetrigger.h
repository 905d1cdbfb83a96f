// Values of sourcetrigger.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::sourcetrigger {

enum class Enum : std::uint8_t { Manual = 1, Schedule };

inline constexpr std::string_view kTexts[] = {"manual", "schedule"};

KX_ENUM_PACKAGE(sourcetrigger)

}  // namespace api::sourcetrigger
