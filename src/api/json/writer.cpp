/*
 * Appends values to a caller's string as compact JSON, with nothing cleared first, so pieces can
 * be written one after another. writeDocument walks a tree recursively and hands each leaf to the
 * writer for its type; keys and string values both pass through writeString, so they are escaped
 * alike.
 */
#include "api/json/writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace api::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly four hex digits, so cp must be below 0x10000; the callers pass only ASCII, U+2028
// and U+2029.
void writeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out.push_back(kHex[(cp >> 12) & 0xF]);
  out.push_back(kHex[(cp >> 8) & 0xF]);
  out.push_back(kHex[(cp >> 4) & 0xF]);
  out.push_back(kHex[cp & 0xF]);
}

}  // namespace

void writeString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          writeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            writeEscape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // One multi-byte sequence: copied when valid, else replaced.
    std::size_t n = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    }
    // A byte that cannot lead a sequence leaves n at 0, and a sequence cut off by the end of the
    // string fails the length test.
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF after decoding: E0 80 80 has the
    // right shape but yields 0, below 0x800.
    if (ok && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
               (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out += "\\ufffd";
      // Skips one byte, not n, so valid text following a broken lead byte survives.
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      writeEscape(out, cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

void writeUnsigned(std::string& out, std::uint64_t v) {
  // The longest results, the largest unsigned and the smallest signed 64-bit value, take 20
  // characters, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void writeSigned(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void writeBool(std::string& out, bool v) { out += v ? "true" : "false"; }

void writeDocument(std::string& out, const nlohmann::json& doc) {
  switch (doc.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : doc.items()) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, k);
        out.push_back(':');
        writeDocument(out, v);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& v : doc) {
        if (!first) out.push_back(',');
        first = false;
        writeDocument(out, v);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::string:
      writeString(out, doc.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      writeBool(out, doc.get<bool>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      writeUnsigned(out, doc.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      writeSigned(out, doc.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float: {
      double d = doc.get<double>();
      // JSON has no form for NaN or infinity.
      if (!std::isfinite(d)) {
        out += "null";
      } else {
        out += nlohmann::json(d).dump();
      }
      break;
    }
    // Covers null itself as well as the kinds JSON cannot express, such as binary.
    default:
      out += "null";
  }
}

}  // namespace api::json
