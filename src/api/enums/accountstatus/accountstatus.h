// Values of accountstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::accountstatus {

enum class Enum : std::uint8_t {
  Pending = 1,
  Active,
  Overdue,
  Warning,
  Suspended,
  Terminated,
  Closed,
  Deleted
};

inline constexpr std::string_view kTexts[] = {"pending",   "active",     "overdue", "warning",
                                              "suspended", "terminated", "closed",  "deleted"};

KX_ENUM_PACKAGE(accountstatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::accountstatus
