// A cron-expression parser: checks syntax and bounds only (schedules are run by the cloud).
#pragma once

#include <string_view>

#include "common/error.h"

namespace kestrane {

// Five fields (minute hour day-of-month month day-of-week), six (a year field after them)
// or seven and more (seconds first, year last; the rest ignored), or an @ schedule.
[[nodiscard]] kx::Status parseCron(std::string_view expression);

}  // namespace kestrane
