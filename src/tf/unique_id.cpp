/*
 * Joins a prefix, the clock's UTC time and a counter shared by the whole process, so that ids made
 * at the same instant still differ.
 */
#include "tf/unique_id.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>

namespace tf {

std::string prefixedUniqueId(std::string_view prefix, const kx::Clock& clock) {
  static std::mutex mu;
  static uint32_t counter = 0;
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(clock.now());
  // floor rounds towards the past even before 1970, so the fraction stays within 0 to 9999.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  // Truncated, not rounded, to four digits.
  const auto tenThousandths = (now - seconds).count() / 100;
  uint32_t n = 0;
  {
    std::lock_guard lock(mu);
    n = ++counter;
  }
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{}{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}{:04d}{:08x}", prefix, utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, tenThousandths, n);
}

}  // namespace tf
