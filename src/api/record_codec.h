// The codec behind every record: decoding, encoding and printing driven by the
// record's describe(). Included by the collections' source files, which instantiate
// it once per record, and by code that decodes or encodes bodies itself.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "api/json/errors.h"
#include "api/json/reader.h"
#include "api/json/writer.h"
#include "api/record.h"
#include "common/answer_memory.h"
#include "common/error.h"

namespace api {

namespace codec {

// Ref counts as optional because it offers the same has_value, reset, emplace and dereference as
// std::optional, so one branch serves both in each function below. Where the heap allocation
// matters, IsRef tells them apart.
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <class U>
struct IsOptional<Ref<U>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

// The tag carries no object: it selects the describe() overload by T alone, and argument-dependent
// lookup finds it in the record's namespace. A derived record never falls back to its base's
// description, since the tags of the two types are unrelated.
template <class T>
constexpr auto desc() {
  return describe(std::type_identity<T>{});
}

// Builds the type's name for mismatch errors, recursing through wrappers: an optional list of
// strings gives "*[]string", a uint32_t gives "uint32". The bool test must stay ahead of the
// integral one, because bool is an integral type too.
template <class T>
std::string typeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (enums::Enumeration<T>) {
    return std::string(enums::info<T>().qualifiedName);
  } else if constexpr (std::is_integral_v<T>) {
    return fmt::format("{}int{}", std::is_unsigned_v<T> ? "u" : "", sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, Time>) {
    return "time";
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return "map[string]interface {}";
  } else if constexpr (IsOptional<T>::value) {
    return "*" + typeName<typename std::remove_cvref_t<decltype(*std::declval<T>())>>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + typeName<typename T::value_type>();
  } else {
    return std::string(desc<T>().name);
  }
}

// Without `exact` only the letters A to Z are folded, so "ID" equals "id", while bytes outside
// ASCII must match as they are.
inline bool keyEquals(std::string_view a, std::string_view b, bool exact) {
  if (a.size() != b.size()) return false;
  if (exact) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- decoding ----

struct Where {
  // Names the field a value belongs to, for error messages. Both views are empty for the outermost
  // value, and list elements carry the key of the list that holds them.
  std::string_view record;
  std::string_view key;
};

// What decoding one answer may allocate (lists, nested records, long strings, document nodes):
// a few bytes of text such as "{}," can stand for a record of hundreds.
std::size_t decodeBudget(std::size_t bodySize);

struct DecodeCtx {
  json::Reader& r;
  DecodeMode mode;
  // Shared by the string values of the whole answer, so text read through it has to be copied or
  // parsed before the next string is read.
  std::string scratch;
  // One allowance for the whole answer, drawn down at every depth, so nesting does not renew it.
  std::size_t budget = 0;
  // The answer's share of the process's answer pool, when it came from a transport.
  kx::AnswerMemory* pool = nullptr;
};

// Takes `bytes` from the answer's budget and from the process's answer pool; past either the
// answer is refused instead of exhausting memory.
bool spend(DecodeCtx& c, std::size_t bytes);

// Reports a value of the wrong JSON kind; the offset is where decoding stopped.
bool typeError(DecodeCtx& c, Where w, std::string value, std::string type);
bool decodeDocument(DecodeCtx& c, nlohmann::json& out);
bool decodeUnsigned(DecodeCtx& c, std::uint64_t& out, std::uint64_t max, Where w, std::string_view type);
bool decodeSigned(DecodeCtx& c, std::int64_t& out, std::int64_t min, std::int64_t max, Where w,
                  std::string_view type);
bool decodeTime(DecodeCtx& c, Time& out, Where w);
bool enumMismatch(DecodeCtx& c, kx::Error err, Where w);
bool unknownField(DecodeCtx& c, std::string_view key);

// Declared ahead because decoding is recursive: a record decodes members, a member decodes a
// value, and a value may be a record again.
template <class T>
bool decodeValue(DecodeCtx& c, T& v, Where w);

template <class T>
bool decodeMember(DecodeCtx& c, T& obj, std::string_view key, bool exact);

template <class T>
bool decodeRecord(DecodeCtx& c, T& obj);

// Tells whether the entry claimed the key, not whether its value decoded. The shape of the entry
// picks the case at compile time: member and key is a plain field, member alone is an optional
// embedded record, neither is a base class.
template <class T, class E>
bool decodeEntry(DecodeCtx& c, T& obj, const E& e, std::string_view key, bool exact,
                 std::string_view recordName) {
  if constexpr (requires {
                  e.member;
                  e.key;
                }) {
    // A field marked NotSent is not filled from an answer either: ServerOptions::ID has the key
    // "", and an empty JSON key must not reach it.
    if (e.omit == Omit::NotSent || !keyEquals(e.key, key, exact)) return false;
    // The result can be dropped because a failure stays in the reader, where decodeRecord looks
    // for it once the key is claimed.
    decodeValue(c, obj.*(e.member), Where{recordName, e.key});
    return true;
  } else if constexpr (requires { e.member; }) {
    using B = typename std::remove_cvref_t<decltype(obj.*(e.member))>::value_type;
    auto& slot = obj.*(e.member);
    if (slot) return decodeMember<B>(c, *slot, key, exact);
    // The embedded record is stored only once one of its keys has turned up, so the slot stays
    // empty when the object has none of them. Later keys go into the stored record through the
    // branch above.
    B fresh{};
    if (!decodeMember<B>(c, fresh, key, exact)) return false;
    slot = std::move(fresh);
    return true;
  } else {
    using B = typename std::remove_cvref_t<E>::Base;
    // The base's keys stand at the same JSON level as the record's own: "console_token" in a
    // server object lands in its ServerConsole base.
    return decodeMember<B>(c, static_cast<B&>(obj), key, exact);
  }
}

template <class T>
bool decodeMember(DecodeCtx& c, T& obj, std::string_view key, bool exact) {
  static constexpr auto d = desc<T>();
  // The fold stops at the first entry that claims the key, so among entries with equal keys the
  // earliest in describe() wins.
  return std::apply([&](const auto&... e) { return (decodeEntry(c, obj, e, key, exact, d.name) || ...); },
                    d.entries);
}

// Out of line per record type: the records refer to each other in cycles, and
// inlining across them makes compile time explode.
template <class T>
[[gnu::noinline]] bool decodeRecord(DecodeCtx& c, T& obj) {
  json::Reader& r = c.r;
  if (!r.beginObject()) return false;
  std::string keyScratch;
  std::string_view key;
  bool done = false;
  // Every entry is tried for an exact match before any is tried with case folded, so an exact key
  // beats a folded one that stands earlier in describe(). A key that occurs twice is decoded again
  // into the same member.
  while (r.nextMember(key, keyScratch, done) && !done) {
    // A key from the scratch buffer must survive decoding of its value.
    if (!decodeMember(c, obj, key, true) && !r.failed() && !decodeMember(c, obj, key, false) && !r.failed()) {
      if (c.mode == DecodeMode::Strict) return unknownField(c, key);
      // The unclaimed value still has to be consumed, or the reader would not stand at the next
      // member.
      r.skipValue();
    }
    if (r.failed()) return false;
  }
  // The loop ends on a failed read as well as at the closing brace, so only the reader's state
  // tells the two apart.
  return !r.failed();
}

template <class T>
bool decodeValue(DecodeCtx& c, T& v, Where w) {
  json::Reader& r = c.r;
  json::Token t = r.peek();
  // Null empties an optional, a list or a document. Strings, numbers, booleans, enums, times and
  // plain records keep what they held, which is the default in a fresh record; the null is
  // consumed in either case.
  if (t == json::Token::Null) {
    if constexpr (IsOptional<T>::value) {
      v.reset();
    } else if constexpr (IsVector<T>::value) {
      v.clear();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      v = nullptr;
    }
    return r.readNull();
  }
  if (t == json::Token::End || t == json::Token::Invalid)
    return r.failSyntax("looking for beginning of value");
  // A lambda, so that the type name is built only when a mismatch is reported.
  auto mismatch = [&] { return typeError(c, w, std::string(r.peekKindName()), typeName<T>()); };
  if constexpr (std::is_same_v<T, std::string>) {
    if (t != json::Token::String) return mismatch();
    // The view may point into c.scratch, which the next string reuses; the assign below makes the
    // member's own copy.
    std::string_view s;
    if (!r.readString(s, c.scratch)) return false;
    // Beyond the inline buffer a string has memory of its own.
    if (s.size() >= sizeof(std::string) && !spend(c, s.size() + 1)) return false;
    v.assign(s);
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (t != json::Token::True && t != json::Token::False) return mismatch();
    return r.readBool(v);
  } else if constexpr (enums::Enumeration<T>) {
    if (t != json::Token::String) return mismatch();
    std::string_view text;
    if (!r.readString(text, c.scratch)) return false;
    auto st = enums::unmarshalText(v, text);
    if (!st) return enumMismatch(c, std::move(st.error()), w);
    return true;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    if (t != json::Token::Number) return mismatch();
    std::uint64_t n = 0;
    // Parsing is done in 64 bits with T's own maximum as the bound, 4294967295 for a uint32_t. The
    // narrowing cast relies on n lying within it.
    if (!decodeUnsigned(c, n, std::numeric_limits<T>::max(), w, typeName<T>())) return false;
    v = static_cast<T>(n);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (t != json::Token::Number) return mismatch();
    std::int64_t n = 0;
    if (!decodeSigned(c, n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), w, typeName<T>()))
      return false;
    v = static_cast<T>(n);
    return true;
  } else if constexpr (std::is_same_v<T, Time>) {
    if (t != json::Token::String) return mismatch();
    return decodeTime(c, v, w);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // A document field takes only an object here: an array, string or number is a mismatch, and
    // null was dealt with above.
    if (t != json::Token::Object) return mismatch();
    return decodeDocument(c, v);
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (IsRef<T>::value) {
      // A Ref allocates its record on the heap, so it is paid for before emplace(). A
      // std::optional keeps its value inside the parent, whose memory is already accounted for.
      if (!spend(c, sizeof(*v))) return false;
    }
    // Starts from a fresh value, so a repeated key replaces the earlier record instead of merging
    // into it. The token has only been peeked at, and the inner call reads it again; a mismatch
    // therefore names the inner type, without the "*".
    v.emplace();
    return decodeValue(c, *v, w);
  } else if constexpr (IsVector<T>::value) {
    if (t != json::Token::Array) return mismatch();
    if (!r.beginArray()) return false;
    v.clear();
    bool done = false;
    while (r.nextElement(done) && !done) {
      // The list grows a doubling at a time, each new buffer paid for in full before it is
      // allocated: the allocator keeps the old ones' memory (to the process, all capacities).
      if (v.size() == v.capacity()) {
        // Capacities go 4, 8, 16: a list of nine elements is charged for 4 + 8 + 16 = 28 elements
        // in all.
        const std::size_t grown = std::max<std::size_t>(4, 2 * v.capacity());
        if (!spend(c, grown * sizeof(typename T::value_type))) return false;
        v.reserve(grown);
      }
      // Decoded in place. The room was reserved above, so emplace_back does not move the list. A
      // null element still counts: [null] gives a list of strings one empty string.
      if (!decodeValue(c, v.emplace_back(), w)) return false;
    }
    return !r.failed();
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    if (t != json::Token::Object) return mismatch();
    return decodeRecord(c, v);
  }
}

// ---- encoding ----

struct EncodeCtx {
  std::string out;
  // Has to be set whenever an encoder returns false: encodeJSON dereferences it without a check.
  std::optional<kx::Error> error;
};

// Decides both what omission leaves out and what masking may show. For an optional only presence
// counts: one that holds "" or an empty list is not empty. A nested record is never empty,
// whatever its fields hold.
template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (enums::Enumeration<T> || std::is_integral_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return v.is_null();
  } else {
    return false;
  }
}

bool marshalTextError(EncodeCtx& c, std::string_view type, const kx::Error& err);

template <class T>
bool encodeValue(EncodeCtx& c, const T& v);

template <class T>
bool encodeRecord(EncodeCtx& c, const T& v);

template <class T>
bool encodeMembers(EncodeCtx& c, const T& obj, bool& first);

// False means failure only. An omitted entry returns true, so that the fold in encodeMembers goes
// on to the next one.
template <class T, class E>
bool encodeEntry(EncodeCtx& c, const T& obj, const E& e, bool& first) {
  if constexpr (requires {
                  e.member;
                  e.key;
                }) {
    const auto& value = obj.*(e.member);
    if (e.omit == Omit::NotSent) return true;
    // Both marks run the same test, and the member's type makes the difference: a plain "" is left
    // out, while an optional holding "" is written.
    if ((e.omit == Omit::Empty || e.omit == Omit::WhenSet) && isEmpty(value)) return true;
    // The comma is decided after the omission checks, so a skipped field leaves no stray comma.
    // `first` is shared with bases and embedded records because their members go into the same
    // object.
    if (!first) c.out.push_back(',');
    first = false;
    json::writeString(c.out, e.key);
    c.out.push_back(':');
    return encodeValue(c, value);
  } else if constexpr (requires { e.member; }) {
    const auto& slot = obj.*(e.member);
    // An absent embedded record writes nothing at all, not even null, as it has no key of its own.
    return !slot || encodeMembers(c, *slot, first);
  } else {
    using B = typename std::remove_cvref_t<E>::Base;
    return encodeMembers(c, static_cast<const B&>(obj), first);
  }
}

template <class T>
bool encodeMembers(EncodeCtx& c, const T& obj, bool& first) {
  static constexpr auto d = desc<T>();
  // Keys come out in the order of describe(), and the fold stops at the first entry that fails.
  return std::apply([&](const auto&... e) { return (encodeEntry(c, obj, e, first) && ...); }, d.entries);
}

template <class T>
bool encodeValue(EncodeCtx& c, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    json::writeString(c.out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    json::writeBool(c.out, v);
  } else if constexpr (enums::Enumeration<T>) {
    // Among the simple values only an enum can end the encoding, when its value has no text.
    auto text = enums::marshalText(v);
    if (!text) return marshalTextError(c, enums::info<T>().qualifiedName, text.error());
    json::writeString(c.out, *text);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    json::writeUnsigned(c.out, v);
  } else if constexpr (std::is_integral_v<T>) {
    json::writeSigned(c.out, v);
  } else if constexpr (std::is_same_v<T, Time>) {
    json::writeString(c.out, formatTime(v));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    json::writeDocument(c.out, v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      // Reached for an optional field without an omission mark, and for an unset element of a
      // list.
      c.out += "null";
    } else {
      return encodeValue(c, *v);
    }
  } else if constexpr (IsVector<T>::value) {
    // An empty list is written as [], never as null.
    c.out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) c.out.push_back(',');
      if (!encodeValue(c, v[i])) return false;
    }
    c.out.push_back(']');
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return encodeRecord(c, v);
  }
  return true;
}

template <class T>
[[gnu::noinline]] bool encodeRecord(EncodeCtx& c, const T& v) {
  c.out.push_back('{');
  // Each object counts its own members, so a nested record starts again without a comma.
  bool first = true;
  if (!encodeMembers(c, v, first)) return false;
  c.out.push_back('}');
  return true;
}

// ---- printing ----

template <class T>
void printValue(std::string& out, const T& v);

template <class T>
void printRecordValue(std::string& out, const T& v);

template <class T>
void printMembers(std::string& out, const T& obj, bool& first);

// Unlike encoding, printing leaves out no entry: fields marked NotSent and empty ones appear too,
// and a base prints as a group of its own, as in {ResourceRef:{URL:... ResourceType:...} ID:...}.
template <class T, class E>
void printEntry(std::string& out, const T& obj, const E& e, bool& first) {
  if (!first) out.push_back(' ');
  first = false;
  out += e.name;
  out.push_back(':');
  if constexpr (requires {
                  e.member;
                  e.key;
                }) {
    const auto& value = obj.*(e.member);
    // An empty masked field prints as it is, which shows that it is not set. An optional that
    // holds "" is set, and so prints as <sensitive>.
    if (e.masked && !isEmpty(value)) {
      out += "<sensitive>";
    } else {
      printValue(out, value);
    }
  } else if constexpr (requires { e.member; }) {
    printValue(out, obj.*(e.member));
  } else {
    using B = typename std::remove_cvref_t<E>::Base;
    printValue(out, static_cast<const B&>(obj));
  }
}

template <class T>
void printMembers(std::string& out, const T& obj, bool& first) {
  static constexpr auto d = desc<T>();
  std::apply([&](const auto&... e) { (printEntry(out, obj, e, first), ...); }, d.entries);
}

template <class T>
void printValue(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Text goes out without quotes or escapes, so the printed form cannot be parsed back reliably.
    out += v;
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (enums::Enumeration<T>) {
    out += enums::text(v);
  } else if constexpr (std::is_integral_v<T>) {
    out += fmt::format("{}", v);
  } else if constexpr (std::is_same_v<T, Time>) {
    out += formatTime(v);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // With the `replace` handler, invalid UTF-8 in a document becomes replacement characters; the
    // library's default handler would throw from dump().
    out += v.is_null() ? "map[]" : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      out += "<nil>";
    } else {
      printValue(out, *v);
    }
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(' ');
      printValue(out, v[i]);
    }
    out.push_back(']');
  } else {
    printRecordValue(out, v);
  }
}

template <class T>
[[gnu::noinline]] void printRecordValue(std::string& out, const T& v) {
  out.push_back('{');
  bool first = true;
  printMembers(out, v, first);
  out.push_back('}');
}

kx::Error trailingData(std::size_t position);
kx::Error endOfInput();
kx::Error outOfMemory();

}  // namespace codec

// Decodes one JSON value into T, then checks for trailing data: after the value
// only white space, or a ']' or '}', may follow.
// `pool`, the answer's share of the process's answer pool, pays for what decoding builds too.
template <class T>
[[nodiscard]] kx::Result<T> decodeJSON(std::string_view body, DecodeMode mode,
                                       kx::AnswerMemory* pool = nullptr) {
  try {
    json::Reader r(body);
    // Checked first so that an empty body gets its own error instead of the syntax error
    // decodeValue raises for the End token.
    if (r.peek() == json::Token::End) return kx::fail(codec::endOfInput());
    T value{};
    codec::DecodeCtx c{r, mode, {}, codec::decodeBudget(body.size()), pool};
    // The returned flag is not needed, since the reader keeps the failure. The empty Where says
    // that the outermost value belongs to no field.
    codec::decodeValue(c, value, codec::Where{});
    if (r.failed()) return kx::fail(*r.error());
    std::size_t at = r.skipSpace();
    // The reported position counts from one: in "{} x" the x has index 3 and is reported as 4.
    if (at < body.size() && body[at] != ']' && body[at] != '}') return kx::fail(codec::trailingData(at + 1));
    return value;
  } catch (const std::bad_alloc&) {
    return kx::fail(codec::outOfMemory());
  }
}

// Compact JSON with HTML-safe escaping and no trailing newline.
template <class T>
[[nodiscard]] kx::Result<std::string> encodeJSON(const T& value) {
  try {
    codec::EncodeCtx c;
    if (!codec::encodeValue(c, value)) return kx::fail(std::move(*c.error));
    return std::move(c.out);
  } catch (const std::bad_alloc&) {
    return kx::fail(codec::outOfMemory());
  }
}

// The printed form of any value a record may hold, lists and texts included.
template <class T>
requires(!Record<T>) std::string printRecord(const T& value) {
  std::string out;
  codec::printValue(out, value);
  return out;
}

}  // namespace api
