// Values of permissionsgroup.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::permissionsgroup {

enum class Enum : std::uint8_t { Full = 1, Storage };

inline constexpr std::string_view kTexts[] = {"full", "storage"};

KX_ENUM_PACKAGE(permissionsgroup)

}  // namespace api::permissionsgroup
