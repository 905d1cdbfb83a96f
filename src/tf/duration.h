// Go duration syntax ("10m", "1h30m", "2.5s", "300ms"), as used by timeouts and
// waiter messages.
#pragma once

#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"

namespace tf {

// Signed decimal numbers, each with an optional fraction and a unit (ns, us, µs, ms, s,
// m, h), e.g. "-1.5h" or "2h45m". "0" alone needs no unit.
[[nodiscard]] kx::Result<kx::Duration> parseDuration(std::string_view text);

// The text Go prints for a duration: "5m0s", "1h0m0s", "1.5s", "300ms", "0s".
std::string formatDuration(kx::Duration d);

}  // namespace tf
