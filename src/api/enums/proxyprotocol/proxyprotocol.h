// Values of proxyprotocol.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::proxyprotocol {

enum class Enum : std::uint8_t { V1 = 1, V2, V2Ssl, V2SslCn };

inline constexpr std::string_view kTexts[] = {"v1", "v2", "v2-ssl", "v2-ssl-cn"};

KX_ENUM_PACKAGE(proxyprotocol)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::proxyprotocol
