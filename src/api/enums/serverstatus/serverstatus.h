// Values of serverstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::serverstatus {

enum class Enum : std::uint8_t { Creating = 1, Active, Inactive, Deleting, Deleted, Failed, Unavailable };

inline constexpr std::string_view kTexts[] = {"creating", "active", "inactive",   "deleting",
                                              "deleted",  "failed", "unavailable"};

KX_ENUM_PACKAGE(serverstatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::serverstatus
