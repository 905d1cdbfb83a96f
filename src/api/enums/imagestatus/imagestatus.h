// Values of imagestatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::imagestatus {

enum class Enum : std::uint8_t {
  Creating = 1,
  Available,
  Deprecated,
  Unavailable,
  Deleting,
  Deleted,
  Failed
};

inline constexpr std::string_view kTexts[] = {"creating", "available", "deprecated", "unavailable",
                                              "deleting", "deleted",   "failed"};

KX_ENUM_PACKAGE(imagestatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::imagestatus
