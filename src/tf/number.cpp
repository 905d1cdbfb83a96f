/*
 * Holds a number in one of three forms: a 64-bit integer, a double, or plain decimal text when
 * neither is exact. Text is reduced to digits and a power of ten, tried as an integer, then as a
 * double that must expand to exactly the written digits, and kept as text otherwise. Integral
 * doubles within range also become integers, so 5, 5.0 and 5e0 end up in the same form and compare
 * equal by it.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "tf/value.h"

namespace tf {

namespace {

// Decimal texts longer than this (in plain notation) are refused: they cannot come from
// a real configuration and would only cost memory.
constexpr size_t kMaxNumberText = 1100;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest plain decimal text that reads back as `v`.
std::string shortestText(double v) {
  // This spelling, sign included, is one that fromText reads back.
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// True when `v` is exactly the decimal number written (plainly, trailing zeros removed) as `canonical`.
bool doubleIsExactly(double v, const std::string& canonical) {
  // 1074 fraction digits hold the full expansion of every double.
  static thread_local char buf[1500];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1074);
  if (r.ec != std::errc()) return false;
  std::string_view s(buf, r.ptr - buf);
  while (s.ends_with('0')) s.remove_suffix(1);
  // The point stops the zero stripping above, so "100.000" loses its fraction but keeps the
  // integer zeros.
  if (s.ends_with('.')) s.remove_suffix(1);
  return s == canonical;
}

}  // namespace

Number Number::fromInt(int64_t v) {
  Number n;
  n.kind_ = K::Int;
  n.i_ = v;
  return n;
}

Number Number::fromDouble(double v) {
  constexpr double two63 = 9223372036854775808.0;
  // The upper bound is strict because 2^63 itself does not fit int64_t, while -2^63 does.
  // Infinities and NaN stay doubles.
  if (std::isfinite(v) && std::trunc(v) == v && v >= -two63 && v < two63) {
    return fromInt(static_cast<int64_t>(v));
  }
  Number n;
  n.kind_ = K::Double;
  n.d_ = v;
  return n;
}

kx::Result<Number> Number::fromText(std::string_view text) {
  auto bad = [&] {
    return kx::fail("a number is required, got \"" + std::string(text.substr(0, 64)) + "\"");
  };
  size_t p = 0;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  std::string_view rest = text.substr(p);
  if (rest == "Inf" || rest == "inf" || rest == "Infinity" || rest == "infinity") {
    return fromDouble(negative ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity());
  }
  std::string digits;  // significant digits, value = digits * 10^exp10
  int64_t exp10 = 0;
  bool anyDigit = false;
  for (; p < text.size() && isDecimalDigit(text[p]); ++p) {
    anyDigit = true;
    if (!digits.empty() || text[p] != '0') digits += text[p];
  }
  if (p < text.size() && text[p] == '.') {
    for (++p; p < text.size() && isDecimalDigit(text[p]); ++p) {
      anyDigit = true;
      --exp10;
      if (!digits.empty() || text[p] != '0') digits += text[p];
    }
  }
  if (!anyDigit || digits.size() > kMaxNumberText) return bad();
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) expNegative = text[p++] == '-';
    if (p == text.size()) return bad();
    int64_t e = 0;
    for (; p < text.size() && isDecimalDigit(text[p]); ++p) {
      // The value stops growing once it reaches 100000 but the digits are still consumed, so a
      // long exponent cannot overflow e.
      if (e < 100000) e = e * 10 + (text[p] - '0');
    }
    exp10 += expNegative ? -e : e;
  }
  if (p != text.size()) return bad();
  // Zero in whatever spelling ("-0", "0.00", "0e5") becomes the integer 0, and digits.back() below
  // needs a non-empty string.
  if (digits.empty()) return fromInt(0);
  // Moving trailing zeros into the exponent gives equal numbers one form: "1.50" and "1.5" both
  // become digits 15 with exponent -1.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  const int64_t nd = static_cast<int64_t>(digits.size());
  // Nineteen digits can exceed int64_t, hence the 128-bit accumulator and the limit check. The
  // limit is one higher for negatives, so -9223372036854775808 is still an integer.
  if (exp10 >= 0 && nd + exp10 <= 19) {
    unsigned __int128 v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    for (int64_t i = 0; i < exp10; ++i) v *= 10;
    const unsigned __int128 limit =
        static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (v <= limit) {
      return fromInt(negative ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v));
    }
  }
  // An upper estimate taken before the text is built, so "1e999999" is refused without allocating
  // it.
  const int64_t plainLength = exp10 >= 0 ? nd + exp10 : std::max(nd, -exp10) + 2;
  if (plainLength > static_cast<int64_t>(kMaxNumberText))
    return kx::fail("number is out of the supported range");
  std::string plain;
  if (exp10 >= 0) {
    plain = digits + std::string(exp10, '0');
  } else if (nd > -exp10) {
    plain = digits.substr(0, nd + exp10) + "." + digits.substr(nd + exp10);
  } else {
    // Digits 15 with exponent -3 need one zero after the point: "0.015".
    plain = "0." + std::string(-exp10 - nd, '0') + digits;
  }
  if (negative) plain.insert(0, "-");
  double d = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), d);
  // 0.5 passes the exact comparison and becomes a double; 0.1 does not and stays text, which keeps
  // its digits as written.
  if (r.ec == std::errc() && std::isfinite(d) && doubleIsExactly(d, plain)) return fromDouble(d);
  Number n;
  n.kind_ = K::Text;
  n.t_ = std::move(plain);
  return n;
}

std::optional<int64_t> Number::toInt64() const {
  // The factories turn integers within range into K::Int, so the other forms have no int64_t to
  // give.
  if (kind_ == K::Int) return i_;
  return std::nullopt;
}

double Number::toDouble() const {
  switch (kind_) {
    case K::Int:
      return static_cast<double>(i_);
    case K::Double:
      return d_;
    case K::Text: {
      double d = 0;
      auto r = std::from_chars(t_.data(), t_.data() + t_.size(), d);
      if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: only magnitudes above it can be plain texts this long.
        const bool negative = t_.starts_with('-');
        // from_chars reports overflow and underflow alike; a text that starts with "0." can only
        // be the too-small case.
        const bool tiny = t_.find("0.") == (negative ? 1 : 0);
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      }
      return d;
    }
  }
  return 0;
}

std::string Number::text() const {
  switch (kind_) {
    case K::Int:
      return std::to_string(i_);
    case K::Double:
      return shortestText(d_);
    case K::Text:
      return t_;
  }
  return "0";
}

bool Number::operator==(const Number& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case K::Int:
      return i_ == other.i_;
    case K::Double:
      return d_ == other.d_;
    case K::Text:
      return t_ == other.t_;
  }
  return false;
}

}  // namespace tf
