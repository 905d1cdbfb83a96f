/*
 * Pulls values one at a time out of a JSON text in memory, moving a single position forward.
 * Callers peek at the next value and then call the matching read method; containers are opened
 * with beginObject or beginArray and stepped through with nextMember or nextElement, which leave
 * commas and closing brackets to separator. A depth count and one flag per open container track
 * the nesting. Failures end in fail, and because peek answers Invalid once an error is stored, the
 * reads that begin with it fail as well.
 */
#include "api/json/reader.h"

#include <fmt/format.h>

#include "api/json/errors.h"

namespace api::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes outside printable ASCII are shown in hex, so a stray byte 0x01 appears as '\x01' and the
// message stays readable.
std::string quoteChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u == '\'') return "'\\''";
  if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
  return fmt::format("'{}'", c);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // The bounds test comes first, so b(k) is not evaluated past the end of a truncated sequence.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, which is why two-byte leads start at
  // 0xC2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // A smaller second byte would be an overlong form of a code point below U+10000.
    if (c == 0xF0 && b(1) < 0x90) return 0;
    // 0xF4 0x90 would already be U+110000, past the last code point.
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// The lead byte carries the top bits and each later byte six more: U+20AC becomes E2 82 AC.
// Expects cp to be no higher than U+10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Reader::fail(kx::Error e) {
  // Later failures mostly follow from the first, so the first one is kept with its offset.
  if (!error_) error_ = std::move(e);
  return false;
}

// The message quotes the byte at pos_, so callers must leave pos_ on the offending character. At
// the end of the text the context is dropped in favour of "unexpected EOF".
bool Reader::failSyntax(std::string_view context) {
  SyntaxError e;
  e.offset = pos_;
  if (atEnd()) {
    e.message = "unexpected EOF";
  } else {
    e.message = fmt::format("invalid character {} {}", quoteChar(in_[pos_]), context);
  }
  return fail(kx::Error::of(std::move(e)));
}

std::size_t Reader::skipSpace() {
  while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
  return pos_;
}

Token Reader::peek() {
  if (failed()) return Token::Invalid;
  skipSpace();
  if (atEnd()) return Token::End;
  switch (in_[pos_]) {
    case '{':
      return Token::Object;
    case '[':
      return Token::Array;
    case '"':
      return Token::String;
    case 't':
      return Token::True;
    case 'f':
      return Token::False;
    case 'n':
      return Token::Null;
    default:
      // Only the first character is judged here; readNumber checks the rest, so a lone "-" is
      // still classified as a number.
      if (in_[pos_] == '-' || (in_[pos_] >= '0' && in_[pos_] <= '9')) return Token::Number;
      return Token::Invalid;
  }
}

std::string_view Reader::peekKindName() {
  switch (peek()) {
    case Token::Object:
      return "object";
    case Token::Array:
      return "array";
    case Token::String:
      return "string";
    case Token::Number:
      return "number";
    case Token::True:
    case Token::False:
      return "bool";
    case Token::Null:
      return "null";
    default:
      return "value";
  }
}

// Advances byte by byte so that the error lands on the first mismatch: "trux" fails at the x,
// offset 3 from the word's start.
bool Reader::expectLiteral(std::string_view word) {
  for (char c : word) {
    if (atEnd() || in_[pos_] != c) return failSyntax("in literal");
    ++pos_;
  }
  return true;
}

bool Reader::readNull() {
  if (peek() != Token::Null) return failSyntax("looking for beginning of value");
  return expectLiteral("null");
}

bool Reader::readBool(bool& out) {
  Token t = peek();
  if (t == Token::True) {
    out = true;
    return expectLiteral("true");
  }
  if (t == Token::False) {
    out = false;
    return expectLiteral("false");
  }
  return failSyntax("looking for beginning of value");
}

bool Reader::readNumber(std::string_view& out) {
  if (peek() != Token::Number) return failSyntax("looking for beginning of value");
  std::size_t start = pos_;
  auto digit = [&] { return !atEnd() && in_[pos_] >= '0' && in_[pos_] <= '9'; };
  if (in_[pos_] == '-') ++pos_;
  if (!digit()) return failSyntax("in numeric literal");
  if (in_[pos_] == '0') {
    // A leading zero is the whole integer part. For "012" the number read is "0", and "12" stays
    // unread for the following call to deal with.
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (!atEnd() && in_[pos_] == '.') {
    ++pos_;
    if (!digit()) return failSyntax("after decimal point in numeric literal");
    while (digit()) ++pos_;
  }
  if (!atEnd() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (!atEnd() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (!digit()) return failSyntax("in exponent of numeric literal");
    while (digit()) ++pos_;
  }
  // The view points into the input and nothing is converted, so no precision or range is lost
  // here; the caller picks the numeric type.
  out = in_.substr(start, pos_ - start);
  return true;
}

bool Reader::readString(std::string_view& out, std::string& scratch) {
  if (peek() != Token::String) return failSyntax("looking for beginning of value");
  std::size_t start = ++pos_;
  // Fast path: plain ASCII without escapes is returned as a view of the input.
  while (pos_ < in_.size()) {
    auto c = static_cast<unsigned char>(in_[pos_]);
    if (c == '"') {
      out = in_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++pos_;
  }
  // Reached at the first escape, control character, non-ASCII byte or end of text. The plain part
  // already scanned is copied and decoding carries on from the same position.
  scratch.assign(in_.substr(start, pos_ - start));
  while (pos_ < in_.size()) {
    auto c = static_cast<unsigned char>(in_[pos_]);
    if (c == '"') {
      ++pos_;
      // Here out views scratch, so it holds only until the caller changes scratch or passes it to
      // another read.
      out = scratch;
      return true;
    }
    if (c < 0x20) return failSyntax("in string literal");
    if (c >= 0x80) {
      std::size_t n = utf8Length(in_, pos_);
      if (n == 0) {
        appendUtf8(scratch, 0xFFFD);
        // Moving on by one byte only gives each undecodable byte its own U+FFFD and lets the next
        // byte be tried as the start of a sequence.
        ++pos_;
      } else {
        scratch.append(in_.substr(pos_, n));
        pos_ += n;
      }
      continue;
    }
    if (c != '\\') {
      scratch.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    ++pos_;
    if (atEnd()) return failSyntax("in string literal");
    char e = in_[pos_];
    switch (e) {
      case '"':
        scratch.push_back('"');
        break;
      case '\\':
        scratch.push_back('\\');
        break;
      case '/':
        scratch.push_back('/');
        break;
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'u': {
        auto hex4 = [&](std::size_t at, char32_t& v) {
          if (at + 4 > in_.size()) return false;
          v = 0;
          for (std::size_t k = 0; k < 4; ++k) {
            int h = hexValue(in_[at + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<char32_t>(h);
          }
          return true;
        };
        char32_t cp;
        if (!hex4(pos_ + 1, cp)) {
          ++pos_;
          while (!atEnd() && hexValue(in_[pos_]) >= 0) ++pos_;
          return failSyntax("in \\u hexadecimal character escape");
        }
        // Stops on the last hex digit, because the increment after the switch moves past it as it
        // does for the one-letter escapes.
        pos_ += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          char32_t lo;
          if (pos_ + 2 < in_.size() && in_[pos_ + 1] == '\\' && in_[pos_ + 2] == 'u' && hex4(pos_ + 3, lo) &&
              lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            pos_ += 6;
          } else {
            // A high surrogate without its partner is replaced alone; whatever follows has not
            // been consumed and is decoded on its own.
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        appendUtf8(scratch, cp);
        break;
      }
      default:
        return failSyntax("in string escape code");
    }
    ++pos_;
  }
  return failSyntax("in string literal");
}

bool Reader::enter() {
  // Counted before the bracket is consumed, so the 129th open container fails with the offset of
  // its own bracket.
  if (++depth_ > kMaxDepth) {
    SyntaxError e;
    e.offset = pos_;
    e.message = fmt::format("exceeded max depth of {}", kMaxDepth);
    return fail(kx::Error::of(std::move(e)));
  }
  started_.push_back(0);
  ++pos_;
  return true;
}

bool Reader::beginObject() {
  if (peek() != Token::Object) return failSyntax("looking for beginning of value");
  return enter();
}

bool Reader::beginArray() {
  if (peek() != Token::Array) return failSyntax("looking for beginning of value");
  return enter();
}

bool Reader::separator(char close, std::string_view context, bool& done) {
  if (failed()) return false;
  skipSpace();
  done = false;
  if (atEnd()) return failSyntax(context);
  // Closing undoes what enter did: the depth and the flag stack shrink together, which makes the
  // outer container's flag current again.
  if (in_[pos_] == close) {
    ++pos_;
    --depth_;
    started_.pop_back();
    done = true;
    return true;
  }
  if (started_.back()) {
    if (in_[pos_] != ',') return failSyntax(context);
    // A closing bracket straight after the comma is not taken as the end here, so "[1,]" fails
    // when the next value is read.
    ++pos_;
    skipSpace();
  }
  started_.back() = 1;
  return true;
}

bool Reader::nextMember(std::string_view& key, std::string& scratch, bool& done) {
  // Worked out before the call because separator sets the flag, after which the first member could
  // no longer be told from later ones.
  bool first = !started_.empty() && !started_.back();
  if (!separator('}', first ? "looking for beginning of object key string" : "after object key:value pair",
                 done))
    return false;
  if (done) return true;
  if (peek() != Token::String) return failSyntax("looking for beginning of object key string");
  if (!readString(key, scratch)) return false;
  skipSpace();
  if (atEnd() || in_[pos_] != ':') return failSyntax("after object key");
  ++pos_;
  return true;
}

bool Reader::nextElement(bool& done) {
  bool first = !started_.empty() && !started_.back();
  return separator(']', first ? "looking for beginning of value" : "after array element", done);
}

// Recurses once per nested container, with the depth bounded by enter, and checks the grammar of
// what it skips just as a real read would.
bool Reader::skipValue() {
  std::string scratch;
  switch (peek()) {
    case Token::Object: {
      if (!beginObject()) return false;
      std::string_view key;
      bool done = false;
      // The loop ends both on failure and on the closing brace; the failed() test after it tells
      // the two apart.
      while (nextMember(key, scratch, done) && !done) {
        if (!skipValue()) return false;
      }
      return !failed();
    }
    case Token::Array: {
      if (!beginArray()) return false;
      bool done = false;
      while (nextElement(done) && !done) {
        if (!skipValue()) return false;
      }
      return !failed();
    }
    case Token::String: {
      std::string_view s;
      return readString(s, scratch);
    }
    case Token::Number: {
      std::string_view n;
      return readNumber(n);
    }
    case Token::True:
    case Token::False: {
      bool b;
      return readBool(b);
    }
    case Token::Null:
      return readNull();
    default:
      return failSyntax("looking for beginning of value");
  }
}

}  // namespace api::json
