// Values of cloudipstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::cloudipstatus {

enum class Enum : std::uint8_t { Mapped = 1, Unmapped };

inline constexpr std::string_view kTexts[] = {"mapped", "unmapped"};

KX_ENUM_PACKAGE(cloudipstatus)

}  // namespace api::cloudipstatus
