// Values of collaborationstatus.Enum as the API writes them.
#pragma once

#include "api/enums/enumeration.h"

namespace api::collaborationstatus {

enum class Enum : std::uint8_t { Pending = 1, Accepted, Rejected, Cancelled, Ended };

inline constexpr std::string_view kTexts[] = {"pending", "accepted", "rejected", "cancelled", "ended"};

KX_ENUM_PACKAGE(collaborationstatus)
KX_ENUM_PUBLIC_PARSE
}  // namespace api::collaborationstatus
