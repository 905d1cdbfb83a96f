// Values of filesystemtype.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::filesystemtype {

enum class Enum : std::uint8_t { Xfs = 1, Ext4 };

inline constexpr std::string_view kTexts[] = {"xfs", "ext4"};

KX_ENUM_PACKAGE(filesystemtype)

}  // namespace api::filesystemtype
