// Timestamps of API records: RFC 3339 text on the wire, a UTC time point here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace api {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

// Parses RFC 3339 ("2024-05-01T10:20:30.5+02:00"); nothing for any other text.
std::optional<Time> parseTime(std::string_view text);

// RFC 3339 in UTC with the fraction trimmed of trailing zeros.
std::string formatTime(Time t);

// Whole seconds since the Unix epoch (rounded towards the past).
std::int64_t unixSeconds(Time t);

}  // namespace api
