/*
 * Holds the part of the record codec that does not depend on the record type: memory accounting,
 * checked numbers and times, error building and the decoding of free-form JSON. Decoding helpers
 * record a failure in the context's reader and return false, so callers only pass false upward and
 * the first error survives. Encoding failures go into the encode context instead. Memory is
 * charged through spend before containers grow.
 */
#include "api/record_codec.h"

#include "common/limits.h"

namespace api::codec {
namespace {

// A value and its key in an object's tree node.
constexpr std::size_t kDocumentMemberCost = sizeof(nlohmann::json) + sizeof(std::string) + 32;

// Yields "LoadBalancer.id" for a keyed field, or an empty text when the value sits outside any
// record.
std::string fieldName(Where w) {
  if (w.record.empty()) return {};
  return fmt::format("{}.{}", w.record, w.key);
}

}  // namespace

// A body of 1 MiB may use 16 + 24 = 40 MiB.
std::size_t decodeBudget(std::size_t bodySize) {
  // Real answers cost a few times their own size, sparse records (an image named by its id
  // alone, its list's capacities counted) twenty; the floor keeps small lists of them. The
  // process's answer pool bounds all answers at once far below this for large bodies.
  constexpr std::size_t kFloor = std::size_t{16} << 20;
  constexpr std::size_t kPerByte = 24;
  return kFloor + kPerByte * bodySize;
}

// The answer's own budget is tested first, so an oversized request never draws on the shared pool,
// and the subtraction cannot wrap below zero. If the pool refuses, the budget stays as it was.
// Without a pool only the budget counts.
bool spend(DecodeCtx& c, std::size_t bytes) {
  const bool withinAnswer = bytes <= c.budget;
  if (withinAnswer && (c.pool == nullptr || c.pool->take(bytes))) {
    c.budget -= bytes;
    return true;
  }
  json::SyntaxError e;
  e.offset = c.r.offset();
  // The limit is computed again from the body size because c.budget has already shrunk by what was
  // spent.
  e.message = withinAnswer
                  ? "answer too large to decode: " + kx::AnswerMemory::poolFullText()
                  : fmt::format("answer too large to decode: its lists would hold more than {} bytes",
                                decodeBudget(c.r.text().size()));
  return c.r.fail(kx::Error::of(std::move(e)));
}

// Call it while the misfit value is still unread, since it skips that value itself. For {"name":5}
// with a text expected, the offset reported is 9, just past the 5.
bool typeError(DecodeCtx& c, Where w, std::string value, std::string type) {
  json::UnmarshalTypeError e;
  e.value = std::move(value);
  e.type = std::move(type);
  e.field = fieldName(w);
  // Like the reference decoder, report the offset after the misfit value.
  if (c.r.skipValue()) e.offset = c.r.offset();
  // The value was itself malformed; the reader's syntax error stands.
  if (c.r.failed()) return false;
  return c.r.fail(kx::Error::of(std::move(e)));
}

// Use out only after true: a number above max has already been stored when it is rejected.
bool decodeUnsigned(DecodeCtx& c, std::uint64_t& out, std::uint64_t max, Where w, std::string_view type) {
  std::string_view text;
  if (!c.r.readNumber(text)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character that is no digit, so 1.5 and 1e3 fail the end test
  // although they are valid JSON numbers; -1 does not parse at all. With a max of 65535, 70000
  // parses but fails the last test.
  if (ec != std::errc{} || end != text.data() + text.size() || out > max) {
    json::UnmarshalTypeError e;
    e.value = fmt::format("number {}", text);
    e.type = std::string(type);
    e.field = fieldName(w);
    e.offset = c.r.offset();
    return c.r.fail(kx::Error::of(std::move(e)));
  }
  return true;
}

bool decodeSigned(DecodeCtx& c, std::int64_t& out, std::int64_t min, std::int64_t max, Where w,
                  std::string_view type) {
  std::string_view text;
  if (!c.r.readNumber(text)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc{} || end != text.data() + text.size() || out < min || out > max) {
    json::UnmarshalTypeError e;
    e.value = fmt::format("number {}", text);
    e.type = std::string(type);
    e.field = fieldName(w);
    e.offset = c.r.offset();
    return c.r.fail(kx::Error::of(std::move(e)));
  }
  return true;
}

bool decodeTime(DecodeCtx& c, Time& out, Where w) {
  std::string_view text;
  if (!c.r.readString(text, c.scratch)) return false;
  // The text may view c.scratch, so it is parsed before anything else is read into that buffer.
  auto t = parseTime(text);
  if (!t) {
    json::SyntaxError e;
    e.message = fmt::format("parsing time \"{}\" as RFC 3339 failed{}", text,
                            w.record.empty() ? std::string() : " in field " + fieldName(w));
    e.offset = c.r.offset();
    return c.r.fail(kx::Error::of(std::move(e)));
  }
  out = *t;
  return true;
}

bool enumMismatch(DecodeCtx& c, kx::Error err, Where w) {
  // Keeps the rejected text and type name from the enum's error and adds the field and offset,
  // which depend on this reader. Without such a detail, value and type stay empty.
  const auto* d = err.find<json::UnmarshalTypeError>();
  json::UnmarshalTypeError e = d ? *d : json::UnmarshalTypeError{};
  e.field = fieldName(w);
  e.offset = c.r.offset();
  return c.r.fail(kx::Error::of(std::move(e)));
}

bool unknownField(DecodeCtx& c, std::string_view key) {
  return c.r.fail(
      kx::Error(fmt::format("json: unknown field \"{}\" (at byte offset {})", key, c.r.offset())));
}

// Recurses once per nesting level; the reader's depth limit, applied when a container is opened,
// bounds the stack. A repeated key is charged each time, and the last value wins.
bool decodeDocument(DecodeCtx& c, nlohmann::json& out) {
  json::Reader& r = c.r;
  switch (r.peek()) {
    case json::Token::Object: {
      if (!r.beginObject()) return false;
      out = nlohmann::json::object();
      // Each level needs its own buffer: key may view it and is used only after the nested decode,
      // which overwrites c.scratch.
      std::string keyScratch;
      std::string_view key;
      bool done = false;
      while (r.nextMember(key, keyScratch, done) && !done) {
        if (!spend(c, kDocumentMemberCost)) return false;
        nlohmann::json member;
        if (!decodeDocument(c, member)) return false;
        out[std::string(key)] = std::move(member);
      }
      // The loop ends both on done and on an error; only failed() tells them apart.
      return !r.failed();
    }
    case json::Token::Array: {
      if (!r.beginArray()) return false;
      out = nlohmann::json::array();
      bool done = false;
      while (r.nextElement(done) && !done) {
        if (!spend(c, sizeof(nlohmann::json))) return false;
        nlohmann::json element;
        if (!decodeDocument(c, element)) return false;
        out.push_back(std::move(element));
      }
      return !r.failed();
    }
    case json::Token::String: {
      std::string_view s;
      if (!r.readString(s, c.scratch)) return false;
      out = std::string(s);
      return true;
    }
    case json::Token::Number: {
      std::string_view text;
      if (!r.readNumber(text)) return false;
      const char* b = text.data();
      const char* e = b + text.size();
      std::uint64_t u;
      std::int64_t i;
      double d = 0;
      // Integers are tried first to stay exact: 18446744073709551615 is kept as unsigned, -5 falls
      // to signed, and 1.5 or 1e3 to double. Requiring the whole text to be used keeps 1e3 from
      // being read as 1.
      if (auto res = std::from_chars(b, e, u); res.ec == std::errc{} && res.ptr == e) {
        out = u;
      } else if (auto res2 = std::from_chars(b, e, i); res2.ec == std::errc{} && res2.ptr == e) {
        out = i;
      } else if (auto res3 = std::from_chars(b, e, d); res3.ec == std::errc{} && res3.ptr == e) {
        out = d;
      } else {
        // Reached by numbers no double can hold, such as 1e400.
        return r.failSyntax("in numeric literal");
      }
      return true;
    }
    case json::Token::True:
    case json::Token::False: {
      bool v;
      if (!r.readBool(v)) return false;
      out = v;
      return true;
    }
    case json::Token::Null:
      out = nullptr;
      return r.readNull();
    default:
      return r.failSyntax("looking for beginning of value");
  }
}

// Returns false so an encoder can end with this call; the cause stays wrapped inside.
bool marshalTextError(EncodeCtx& c, std::string_view type, const kx::Error& err) {
  c.error = kx::Error::wrap(fmt::format("json: error calling MarshalText for type {}", type), err);
  return false;
}

// This and the two functions below only build an error and record nothing in a reader, so the
// caller has to return it.
kx::Error trailingData(std::size_t position) {
  return kx::Error(fmt::format("Response body has additional unparsed data at position {}", position));
}

kx::Error endOfInput() { return kx::Error("EOF"); }

kx::Error outOfMemory() { return kx::Error("json: out of memory while decoding"); }

}  // namespace api::codec
