// Values of databaseserverstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::databaseserverstatus {

enum class Enum : std::uint8_t { Creating = 1, Active, Deleting, Deleted, Failing, Failed };

inline constexpr std::string_view kTexts[] = {"creating", "active",  "deleting",
                                              "deleted",  "failing", "failed"};

KX_ENUM_PACKAGE(databaseserverstatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::databaseserverstatus
