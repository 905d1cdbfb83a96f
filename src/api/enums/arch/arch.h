// Values of arch.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::arch {

enum class Enum : std::uint8_t { X86_64 = 1, I686 };

inline constexpr std::string_view kTexts[] = {"x86_64", "i686"};

KX_ENUM_PACKAGE(arch)

}  // namespace api::arch
