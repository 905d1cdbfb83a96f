// Values of transportprotocol.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::transportprotocol {

enum class Enum : std::uint8_t { Tcp = 1, Udp };

inline constexpr std::string_view kTexts[] = {"tcp", "udp"};

KX_ENUM_PACKAGE(transportprotocol)

}  // namespace api::transportprotocol
