// Values of volumestatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::volumestatus {

enum class Enum : std::uint8_t { Creating = 1, Attached, Detached, Deleting, Deleted, Failed };

inline constexpr std::string_view kTexts[] = {"creating", "attached", "detached",
                                              "deleting", "deleted",  "failed"};

KX_ENUM_PACKAGE(volumestatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::volumestatus
