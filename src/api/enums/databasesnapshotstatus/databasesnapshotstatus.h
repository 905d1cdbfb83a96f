// Values of databasesnapshotstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::databasesnapshotstatus {

enum class Enum : std::uint8_t { Creating = 1, Available, Deleting, Deleted, Failed };

inline constexpr std::string_view kTexts[] = {"creating", "available", "deleting", "deleted", "failed"};

KX_ENUM_PACKAGE(databasesnapshotstatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::databasesnapshotstatus
