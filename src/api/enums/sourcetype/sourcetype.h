// Values of sourcetype.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::sourcetype {

enum class Enum : std::uint8_t { Upload = 1, Snapshot };

inline constexpr std::string_view kTexts[] = {"upload", "snapshot"};

KX_ENUM_PACKAGE(sourcetype)

}  // namespace api::sourcetype
