// Values of listenerprotocol.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::listenerprotocol {

enum class Enum : std::uint8_t { Tcp = 1, Http, Https };

inline constexpr std::string_view kTexts[] = {"tcp", "http", "https"};

KX_ENUM_PACKAGE(listenerprotocol)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::listenerprotocol
