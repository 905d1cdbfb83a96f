/*
 * Converts between text such as "1h30m" and a nanosecond count, following the notation of Go's
 * time package. Both directions work on an unsigned magnitude and apply the sign last, so that the
 * most negative 64-bit value can be handled. Parsing sums number and unit pairs in whatever order
 * they come, while formatting peels digits off from the smallest unit up.
 */
#include "tf/duration.h"

#include <cstdint>

#include "tf/go_format.h"

namespace tf {

namespace {

constexpr uint64_t kNs = 1, kUs = 1000 * kNs, kMs = 1000 * kUs, kS = 1000 * kMs, kMin = 60 * kS,
                   kH = 60 * kMin;
// This is 2^63, one more than the largest int64_t: allowed as a negative magnitude, refused as a
// positive one at the end of parsing.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

// Micro has two spellings, the micro sign and the Greek letter mu. Zero means an unknown unit,
// which the caller must reject before dividing by it.
uint64_t unitScale(std::string_view u) {
  if (u == "ns") return kNs;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return kUs;
  if (u == "ms") return kMs;
  if (u == "s") return kS;
  if (u == "m") return kMin;
  if (u == "h") return kH;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The fraction digits of v / 10^prec, without trailing zeros (and without the point when zero).
std::string fraction(uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  return print ? "." + digits : "";
}

}  // namespace

kx::Result<kx::Duration> parseDuration(std::string_view text) {
  const auto invalid = [&] { return kx::fail("time: invalid duration " + goQuote(text)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return kx::Duration(0);
  if (s.empty()) return invalid();
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (whole > (kMaxMagnitude - 1) / 10) return invalid();
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kMaxMagnitude) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    uint64_t frac = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Surplus digits are still stepped over, so that the unit after them is found.
        if (overflow) continue;
        if (frac > (kMaxMagnitude - 1) / 10) {
          overflow = true;  // further digits cannot matter
          continue;
        }
        const uint64_t next = frac * 10 + static_cast<uint64_t>(s[j] - '0');
        if (next > kMaxMagnitude) {
          overflow = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) return kx::fail("time: missing unit in duration " + goQuote(text));
    const auto unitText = s.substr(0, u);
    s.remove_prefix(u);
    const uint64_t unit = unitScale(unitText);
    if (unit == 0)
      return kx::fail("time: unknown unit " + goQuote(unitText) + " in duration " + goQuote(text));
    if (whole > kMaxMagnitude / unit) return invalid();
    whole *= unit;
    if (frac > 0) {
      // For "1.5h", frac is 5 and scale 10, so half an hour is added to the whole hour.
      whole += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (whole > kMaxMagnitude) return invalid();
    }
    total += whole;
    if (total > kMaxMagnitude) return invalid();
  }
  if (negative) return kx::Duration(static_cast<int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return invalid();
  return kx::Duration(static_cast<int64_t>(total));
}

std::string formatDuration(kx::Duration d) {
  const int64_t n = d.count();
  // Negating after the cast avoids signed overflow for the smallest int64_t.
  uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < kS) {
    if (u == 0) return "0s";
    std::string unit;
    int prec = 0;
    if (u < kUs) {
      unit = "ns";
    } else if (u < kMs) {
      unit = "\u00b5s";
      prec = 3;
    } else {
      unit = "ms";
      prec = 6;
    }
    // Must come before `u` is printed, since fraction() reduces it to the whole part.
    const auto frac = fraction(u, prec);
    out = std::to_string(u) + frac + unit;
  } else {
    const auto frac = fraction(u, 9);
    out = std::to_string(u % 60) + frac + "s";
    u /= 60;
    // Minutes appear once there is at least one, and stay when zero below an hour: 3600 seconds
    // gives "1h0m0s".
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace tf
