// A pull reader over a JSON text held in memory. It reports the byte offset of
// every failure, decodes strings (replacing invalid UTF-8 with U+FFFD, as the
// cloud's own encoder does) and bounds nesting so hostile input cannot exhaust
// the stack. Once a call fails every later call fails too, keeping the first error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/limits.h"

namespace api::json {

enum class Token { Object, Array, String, Number, True, False, Null, End, Invalid };

class Reader {
 public:
  // Far beyond any real answer (a few levels). Below the general limit on purpose: the record
  // decoder spends several hundred bytes of stack per level.
  static constexpr int kMaxDepth = 128;
  static_assert(kMaxDepth <= kx::kMaxNestingDepth);

  explicit Reader(std::string_view text) : in_(text) {}

  // Skips white space and classifies the next value without consuming it.
  Token peek();
  // The kind of the next value as JSON names it ("string", "number", ...).
  std::string_view peekKindName();

  bool readNull();
  bool readBool(bool& out);
  // The raw text of a number, validated against the JSON grammar.
  bool readNumber(std::string_view& out);
  // A string; out views the input when it holds no escapes, else scratch.
  bool readString(std::string_view& out, std::string& scratch);

  // Object members: beginObject, then nextMember until it sets done.
  bool beginObject();
  bool nextMember(std::string_view& key, std::string& scratch, bool& done);
  // Array elements: beginArray, then nextElement until it sets done.
  bool beginArray();
  bool nextElement(bool& done);

  // Consumes one complete value of any kind.
  bool skipValue();

  // Byte offset of the next unread character.
  std::size_t offset() const { return pos_; }
  // Skips white space and returns the offset reached.
  std::size_t skipSpace();
  bool atEnd() const { return pos_ >= in_.size(); }
  char current() const { return in_[pos_]; }
  std::string_view text() const { return in_; }

  bool failed() const { return error_.has_value(); }
  const std::optional<kx::Error>& error() const { return error_; }
  // Records the first failure; always returns false.
  bool fail(kx::Error e);
  bool failSyntax(std::string_view context);

 private:
  bool expectLiteral(std::string_view word);
  bool enter();
  bool separator(char close, std::string_view context, bool& done);

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Per open container: whether its first element has been read.
  std::string started_;
  std::optional<kx::Error> error_;
};

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace api::json
