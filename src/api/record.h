// Records declare their fields once; that declaration drives JSON encoding,
// lenient or strict decoding, and the "{Field:value ...}" printing of log lines.
//
// A record is a plain struct plus, in the same namespace, a constexpr
//   describe(std::type_identity<R>) -> api::record("R", entries...)
// whose entries are, in wire order:
//   field("Name", "key", &R::Member)      a keyed field, written always;
//     .omitEmpty()                        left out when empty (text, 0, code 0, list, absent);
//     .whenSet()                          an optional, left out only when absent;
//     .notSent()                          printed but never encoded nor decoded (path identifiers);
//     .secret()                           masked when printed;
//   embed<B>("B")                         a base struct whose keys stand at the top level;
//   embedOptional("B", &R::Member)        an optional embedded struct, written only when present.
//
// This header holds only the declarations, so including a record is cheap; the codec
// itself (api/record_codec.h) is compiled in the record's collection source file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/decode_mode.h"
#include "api/enums/enumeration.h"
#include "api/ref.h"
#include "api/time.h"

namespace api {

enum class Omit : std::uint8_t { Always, Empty, WhenSet, NotSent };

template <class R, class M>
struct Field {
  std::string_view name;
  std::string_view key;
  M R::*member;
  Omit omit = Omit::Always;
  bool masked = false;

  constexpr Field omitEmpty() const { return with(Omit::Empty); }
  constexpr Field whenSet() const { return with(Omit::WhenSet); }
  constexpr Field notSent() const { return with(Omit::NotSent); }
  constexpr Field secret() const {
    Field f = *this;
    f.masked = true;
    return f;
  }

 private:
  constexpr Field with(Omit o) const {
    Field f = *this;
    f.omit = o;
    return f;
  }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, std::string_view key, M R::*member) {
  return {name, key, member};
}

template <class B>
struct Embed {
  using Base = B;
  std::string_view name;
};

template <class B>
constexpr Embed<B> embed(std::string_view name) {
  return {name};
}

template <class R, class B>
struct OptionalEmbed {
  std::string_view name;
  std::optional<B> R::*member;
};

template <class R, class B>
constexpr OptionalEmbed<R, B> embedOptional(std::string_view name, std::optional<B> R::*member) {
  return {name, member};
}

template <class... E>
struct RecordDesc {
  std::string_view name;
  std::tuple<E...> entries;
};

template <class... E>
constexpr RecordDesc<E...> record(std::string_view name, E... entries) {
  return {name, std::tuple<E...>{entries...}};
}

template <class T>
concept Record = requires {
  describe(std::type_identity<T>{});
};

namespace codec {

struct DecodeCtx;
struct EncodeCtx;

template <class T>
bool decodeRecord(DecodeCtx& c, T& obj);
template <class T>
bool encodeRecord(EncodeCtx& c, const T& v);
template <class T>
void printRecordValue(std::string& out, const T& v);

}  // namespace codec

// The codec of a record is compiled once, in its collection's source file:
// headers declare it with KX_RECORD_EXTERN, that file instantiates it with
// KX_RECORD_INSTANTIATE (both at namespace api scope).
#define KX_RECORD_CODEC_(prefix, R)                                         \
  prefix template bool codec::decodeRecord<R>(codec::DecodeCtx&, R&);       \
  prefix template bool codec::encodeRecord<R>(codec::EncodeCtx&, const R&); \
  prefix template void codec::printRecordValue<R>(std::string&, const R&);
#define KX_RECORD_EXTERN(R) KX_RECORD_CODEC_(extern, R)
#define KX_RECORD_INSTANTIATE(R) KX_RECORD_CODEC_(, R)

// Records that hold records of other collections declare their copy, move and
// destruction here and define them (defaulted) with KX_RECORD_SPECIAL_MEMBERS_DEFAULT
// in their collection's source file: an includer then needs only the records it reads.
#define KX_RECORD_SPECIAL_MEMBERS(R) \
  R();                               \
  R(const R&);                       \
  R(R&&) noexcept;                   \
  R& operator=(const R&);            \
  R& operator=(R&&) noexcept;        \
  ~R();
#define KX_RECORD_SPECIAL_MEMBERS_DEFAULT(R) \
  R::R() = default;                          \
  R::R(const R&) = default;                  \
  R::R(R&&) noexcept = default;              \
  R& R::operator=(const R&) = default;       \
  R& R::operator=(R&&) noexcept = default;   \
  R::~R() = default;

// "{Field:value ...}" with secret fields masked.
template <Record T>
std::string printRecord(const T& value) {
  std::string out;
  codec::printRecordValue(out, value);
  return out;
}

}  // namespace api
