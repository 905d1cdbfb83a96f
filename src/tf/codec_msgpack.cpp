// A type-directed msgpack reader and writer. The reader checks every length against
// the bytes that remain before allocating, and bounds nesting, so hostile input fails
// cleanly.
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/limits.h"
#include "tf/codec.h"
#include "tf/utf8.h"

namespace tf {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}

  bool atEnd() const { return p_ == b_.size(); }
  size_t remaining() const { return b_.size() - p_; }
  size_t offset() const { return p_; }

  std::optional<uint8_t> peek() const {
    if (atEnd()) return std::nullopt;
    return static_cast<uint8_t>(b_[p_]);
  }

  // Up to n bytes from the read position, without reading them.
  std::string_view ahead(size_t n) const { return b_.substr(p_, std::min(n, remaining())); }
  // What was read since an earlier offset.
  std::string_view consumedSince(size_t offset) const { return b_.substr(offset, p_ - offset); }

  bool take(size_t n, std::string_view& out) {
    if (remaining() < n) return false;
    out = b_.substr(p_, n);
    p_ += n;
    return true;
  }

  template <class T>
  bool big(T& out) {
    std::string_view s;
    if (!take(sizeof(T), s)) return false;
    std::make_unsigned_t<T> u = 0;
    for (unsigned char c : s) u = static_cast<std::make_unsigned_t<T>>((u << 8) | c);
    out = static_cast<T>(u);
    return true;
  }

 private:
  std::string_view b_;
  size_t p_ = 0;
};

std::string kindName(uint8_t c) {
  if (c == 0xc0) return "nil";
  if (c == 0xc2 || c == 0xc3) return "bool";
  if (c <= 0x7f || c >= 0xe0 || (c >= 0xcc && c <= 0xd3)) return "integer";
  if (c == 0xca || c == 0xcb) return "float";
  if ((c >= 0xa0 && c <= 0xbf) || (c >= 0xd9 && c <= 0xdb)) return "string";
  if (c >= 0xc4 && c <= 0xc6) return "binary";
  if ((c >= 0x90 && c <= 0x9f) || c == 0xdc || c == 0xdd) return "array";
  if ((c >= 0x80 && c <= 0x8f) || c == 0xde || c == 0xdf) return "map";
  return "extension";
}

bool isExt(uint8_t c) { return (c >= 0xd4 && c <= 0xd8) || (c >= 0xc7 && c <= 0xc9); }

// One step of the path to the value being read, for error messages. Keys are views of
// strings that live in the enclosing frames for as long as the step is on the path.
struct Step {
  enum class Kind { Attribute, Key, Index } kind;
  std::string_view name;
  uint32_t index = 0;
};

// Msgpack is self-delimiting: bytes that once made a whole element of a type always make
// the same one. So an element encoded in at most three bytes (nil, a number, a boolean, a
// short string, a small collection) is decoded once per element type and then
// shared, and so is the unknown value. Millions of such elements then cost one reference
// each rather than one allocation each, and a set holds each of them once from the start.
class SharedElements {
 public:
  struct Entry {
    Value value;
  };

  // The entry of the element that `ahead` (the next bytes) begins with, and its length.
  std::pair<Entry*, size_t> find(std::string_view ahead) {
    if (ahead.empty()) return {nullptr, 0};
    if (isExt(static_cast<uint8_t>(ahead[0]))) return {unknown_ ? &*unknown_ : nullptr, 0};
    if (seen_.empty()) return {nullptr, 0};
    for (size_t n = 1; n <= std::min(ahead.size(), kLongest); ++n) {
      if (auto it = seen_.find(key(ahead.substr(0, n))); it != seen_.end()) return {&it->second, n};
    }
    return {nullptr, 0};
  }

  // Keeps an element just decoded from `encoding` when it is one of the kinds shared.
  Entry* keep(std::string_view encoding, const Value& v) {
    if (isExt(static_cast<uint8_t>(encoding[0]))) {
      if (v.isKnown()) return nullptr;
      unknown_ = Entry{v};
      return &*unknown_;
    }
    if (encoding.size() > kLongest) return nullptr;
    return &seen_.insert_or_assign(key(encoding), Entry{v}).first->second;
  }

 private:
  // Within a type, encodings this short are few (a few hundred thousand at most), so the
  // table stays small however long the payload.
  static constexpr size_t kLongest = 3;

  // The length and the bytes of an encoding of up to kLongest bytes.
  static uint32_t key(std::string_view encoding) {
    uint32_t k = static_cast<uint32_t>(encoding.size()) << 24;
    for (size_t i = 0; i < encoding.size(); ++i)
      k |= static_cast<uint32_t>(static_cast<uint8_t>(encoding[i])) << (8 * (2 - i));
    return k;
  }

  std::unordered_map<uint32_t, Entry> seen_;
  std::optional<Entry> unknown_;
};

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : r_(bytes) {}

  [[nodiscard]] kx::Result<Value> decode(const Type& t, int depth) {
    if (depth > kx::kMaxNestingDepth) return std::unexpected(err("value is nested too deeply"));
    auto c = r_.peek();
    if (!c) return std::unexpected(truncated());
    if (*c == 0xc0) {
      r_.take(1, scratch_);
      return Value::null(t);
    }
    if (isExt(*c)) {
      // Every extension is an unknown value; refinements (type 0x0c) are dropped, which
      // Terraform's own plan checks also ignore.
      if (auto s = skipExt(); !s) return std::unexpected(s.error());
      return Value::unknown(t);
    }
    switch (t.kind()) {
      case Type::Kind::Dynamic:
        return decodeDynamic(depth);
      case Type::Kind::String: {
        auto s = readString();
        if (!s) return std::unexpected(s.error());
        return Value::string(std::move(*s));
      }
      case Type::Kind::Number: {
        auto n = readNumber();
        if (!n) return std::unexpected(n.error());
        return Value::number(*n);
      }
      case Type::Kind::Bool:
        if (*c != 0xc2 && *c != 0xc3) return std::unexpected(mismatch("bool", *c));
        r_.take(1, scratch_);
        return Value::boolean(*c == 0xc3);
      case Type::Kind::List:
      case Type::Kind::Set:
        return decodeSequence(t, depth);
      case Type::Kind::Tuple:
        return decodeTuple(t, depth);
      case Type::Kind::Map:
        return decodeMap(t, depth);
      case Type::Kind::Object:
        return decodeObject(t, depth);
    }
    return std::unexpected(err("unsupported type"));
  }

  bool atEnd() const { return r_.atEnd(); }
  size_t offset() const { return r_.offset(); }

 private:
  // The path is spelt out only when an error needs it.
  std::string pathText() const {
    std::string out;
    for (const auto& s : path_) {
      switch (s.kind) {
        case Step::Kind::Attribute:
          if (!out.empty()) out += '.';
          out += s.name;
          break;
        case Step::Kind::Key:
          out += "[\"";
          out += s.name;
          out += "\"]";
          break;
        case Step::Kind::Index:
          out += "[" + std::to_string(s.index) + "]";
          break;
      }
    }
    return out;
  }

  kx::Error err(const std::string& msg) const {
    auto path = pathText();
    return kx::Error(path.empty() ? msg : path + ": " + msg);
  }

  kx::Error mismatch(const char* want, uint8_t got) const {
    return err(std::string(want) + " is required, got msgpack " + kindName(got));
  }

  kx::Error truncated() const { return err("unexpected end of msgpack data"); }

  // Decodes one element of a collection with `step` on the path, sharing what `shared`
  // holds; `entry` tells which shared element it is, if any.
  [[nodiscard]] kx::Result<Value> decodeElement(const Type& collection, Step step, int depth,
                                                const SharedElements::Entry*& entry) {
    const Type& t = collection.element();
    // Shared by the element type's address; holding the collection type keeps that address
    // from passing to another type while the decoder remembers it.
    auto [slot, fresh] = shared_.try_emplace(&t);
    SharedElements& shared = slot->second.elements;
    if (fresh) slot->second.owner = collection;
    const auto [found, length] = shared.find(r_.ahead(3));
    entry = found;
    if (found) {
      if (length == 0) {
        if (auto s = skipExt(); !s) return std::unexpected(s.error());
      } else {
        r_.take(length, scratch_);
      }
      return found->value;
    }
    const size_t before = r_.offset();
    path_.push_back(step);
    auto e = decode(t, depth);
    path_.pop_back();
    if (e) entry = shared.keep(r_.consumedSince(before), *e);
    return e;
  }

  [[nodiscard]] kx::Status skipExt() {
    uint8_t c = 0;
    r_.big(c);
    uint32_t len = 0;
    switch (c) {
      case 0xd4:
        len = 1;
        break;
      case 0xd5:
        len = 2;
        break;
      case 0xd6:
        len = 4;
        break;
      case 0xd7:
        len = 8;
        break;
      case 0xd8:
        len = 16;
        break;
      case 0xc7: {
        uint8_t l = 0;
        if (!r_.big(l)) return std::unexpected(truncated());
        len = l;
        break;
      }
      case 0xc8: {
        uint16_t l = 0;
        if (!r_.big(l)) return std::unexpected(truncated());
        len = l;
        break;
      }
      default:
        if (!r_.big(len)) return std::unexpected(truncated());
    }
    uint8_t extType = 0;
    if (!r_.big(extType) || !r_.take(len, scratch_)) return std::unexpected(truncated());
    return {};
  }

  // Reads a length-prefixed payload of str (or bin when allowed).
  [[nodiscard]] kx::Result<std::string_view> readRaw(bool allowBin, const char* want) {
    auto c = r_.peek();
    if (!c) return std::unexpected(truncated());
    uint32_t len = 0;
    if (*c >= 0xa0 && *c <= 0xbf) {
      r_.take(1, scratch_);
      len = *c & 0x1f;
    } else if (*c == 0xd9 || (allowBin && *c == 0xc4)) {
      r_.take(1, scratch_);
      uint8_t l = 0;
      if (!r_.big(l)) return std::unexpected(truncated());
      len = l;
    } else if (*c == 0xda || (allowBin && *c == 0xc5)) {
      r_.take(1, scratch_);
      uint16_t l = 0;
      if (!r_.big(l)) return std::unexpected(truncated());
      len = l;
    } else if (*c == 0xdb || (allowBin && *c == 0xc6)) {
      r_.take(1, scratch_);
      if (!r_.big(len)) return std::unexpected(truncated());
    } else {
      return std::unexpected(mismatch(want, *c));
    }
    std::string_view s;
    if (!r_.take(len, s)) return std::unexpected(truncated());
    return s;
  }

  [[nodiscard]] kx::Result<std::string> readString() {
    auto s = readRaw(false, "string");
    if (!s) return std::unexpected(s.error());
    if (!validUTF8(*s)) return std::unexpected(err("string is not valid UTF-8"));
    return std::string(*s);
  }

  [[nodiscard]] kx::Result<Number> readNumber() {
    auto c = *r_.peek();
    if (c <= 0x7f) {
      r_.take(1, scratch_);
      return Number::fromInt(c);
    }
    if (c >= 0xe0) {
      r_.take(1, scratch_);
      return Number::fromInt(static_cast<int8_t>(c));
    }
    auto bad = [&] { return std::unexpected(truncated()); };
    switch (c) {
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf: {
        r_.take(1, scratch_);
        uint64_t u = 0;
        bool ok = c == 0xcc   ? [&] { uint8_t v; bool k = r_.big(v); u = v; return k; }()
                  : c == 0xcd ? [&] { uint16_t v; bool k = r_.big(v); u = v; return k; }()
                  : c == 0xce ? [&] { uint32_t v; bool k = r_.big(v); u = v; return k; }()
                              : r_.big(u);
        if (!ok) return bad();
        if (u > static_cast<uint64_t>(INT64_MAX)) return Number::fromText(std::to_string(u));
        return Number::fromInt(static_cast<int64_t>(u));
      }
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3: {
        r_.take(1, scratch_);
        int64_t i = 0;
        bool ok = c == 0xd0   ? [&] { int8_t v; bool k = r_.big(v); i = v; return k; }()
                  : c == 0xd1 ? [&] { int16_t v; bool k = r_.big(v); i = v; return k; }()
                  : c == 0xd2 ? [&] { int32_t v; bool k = r_.big(v); i = v; return k; }()
                              : r_.big(i);
        if (!ok) return bad();
        return Number::fromInt(i);
      }
      case 0xca: {
        r_.take(1, scratch_);
        uint32_t u = 0;
        if (!r_.big(u)) return bad();
        return finiteOrInf(static_cast<double>(std::bit_cast<float>(u)));
      }
      case 0xcb: {
        r_.take(1, scratch_);
        uint64_t u = 0;
        if (!r_.big(u)) return bad();
        return finiteOrInf(std::bit_cast<double>(u));
      }
      default:
        break;
    }
    if ((c >= 0xa0 && c <= 0xbf) || (c >= 0xd9 && c <= 0xdb)) {
      auto s = readRaw(false, "number");
      if (!s) return std::unexpected(s.error());
      auto n = Number::fromText(*s);
      if (!n) return std::unexpected(err(n.error().message()));
      return n;
    }
    return std::unexpected(mismatch("number", c));
  }

  [[nodiscard]] kx::Result<Number> finiteOrInf(double d) {
    if (std::isnan(d)) return std::unexpected(err("NaN is not a valid number"));
    return Number::fromDouble(d);
  }

  // Reads an array or map header; every entry takes at least one byte per item, so a
  // count beyond the remaining bytes is refused before anything is allocated.
  [[nodiscard]] kx::Result<uint32_t> readHeader(bool map, const char* want) {
    auto c = *r_.peek();
    uint32_t n = 0;
    const uint8_t fixBase = map ? 0x80 : 0x90;
    const uint8_t c16 = map ? 0xde : 0xdc;
    if (c >= fixBase && c <= fixBase + 0x0f) {
      r_.take(1, scratch_);
      n = c & 0x0f;
    } else if (c == c16) {
      r_.take(1, scratch_);
      uint16_t l = 0;
      if (!r_.big(l)) return std::unexpected(truncated());
      n = l;
    } else if (c == c16 + 1) {
      r_.take(1, scratch_);
      if (!r_.big(n)) return std::unexpected(truncated());
    } else {
      return std::unexpected(mismatch(want, c));
    }
    if (static_cast<uint64_t>(n) * (map ? 2 : 1) > r_.remaining()) return std::unexpected(truncated());
    return n;
  }

  [[nodiscard]] kx::Result<Value> decodeSequence(const Type& t, int depth) {
    const bool isSet = t.kind() == Type::Kind::Set;
    auto n = readHeader(false, isSet ? "set" : "list");
    if (!n) return std::unexpected(n.error());
    std::vector<Value> elems;
    elems.reserve(*n);
    std::unordered_set<const SharedElements::Entry*> inSet;
    for (uint32_t i = 0; i < *n; ++i) {
      const SharedElements::Entry* entry = nullptr;
      auto e = decodeElement(t, {Step::Kind::Index, {}, i}, depth + 1, entry);
      if (!e) return e;
      // Equal elements collapse in a set anyway: a shared known one is kept once from the start.
      if (isSet && entry && e->isKnown() && !inSet.insert(entry).second) continue;
      elems.push_back(std::move(*e));
    }
    if (isSet) return Value::setOf(t, std::move(elems));
    return Value::listOf(t, std::move(elems));
  }

  [[nodiscard]] kx::Result<Value> decodeTuple(const Type& t, int depth) {
    auto n = readHeader(false, "tuple");
    if (!n) return std::unexpected(n.error());
    const auto& ets = t.tupleElements();
    if (*n != ets.size()) {
      return std::unexpected(err("a tuple of length " + std::to_string(ets.size()) + " is required"));
    }
    std::vector<Value> elems;
    for (uint32_t i = 0; i < *n; ++i) {
      path_.push_back({Step::Kind::Index, {}, i});
      auto e = decode(ets[i], depth + 1);
      path_.pop_back();
      if (!e) return e;
      elems.push_back(std::move(*e));
    }
    return Value::tuple(std::move(elems));
  }

  [[nodiscard]] kx::Result<Value> decodeMap(const Type& t, int depth) {
    auto n = readHeader(true, "map");
    if (!n) return std::unexpected(n.error());
    std::map<std::string, Value> entries;
    for (uint32_t i = 0; i < *n; ++i) {
      auto k = readString();
      if (!k) return std::unexpected(k.error());
      const SharedElements::Entry* entry = nullptr;
      auto e = decodeElement(t, {Step::Kind::Key, *k}, depth + 1, entry);
      if (!e) return e;
      if (!entries.emplace(*k, std::move(*e)).second) {
        return std::unexpected(err("duplicate map key \"" + *k + "\""));
      }
    }
    return Value::mapOf(t, std::move(entries));
  }

  [[nodiscard]] kx::Result<Value> decodeObject(const Type& t, int depth) {
    auto n = readHeader(true, "object");
    if (!n) return std::unexpected(n.error());
    const auto& attrs = t.attributes();
    if (*n != attrs.size()) {
      return std::unexpected(err("an object with " + std::to_string(attrs.size()) +
                                 " attributes is required (" + std::to_string(*n) + " given)"));
    }
    std::map<std::string, Value> entries;
    for (uint32_t i = 0; i < *n; ++i) {
      auto k = readString();
      if (!k) return std::unexpected(k.error());
      auto it = attrs.find(*k);
      if (it == attrs.end()) return std::unexpected(err("unsupported attribute \"" + *k + "\""));
      path_.push_back({Step::Kind::Attribute, *k});
      auto e = decode(it->second, depth + 1);
      path_.pop_back();
      if (!e) return e;
      if (!entries.emplace(*k, std::move(*e)).second) {
        return std::unexpected(err("duplicate attribute \"" + *k + "\""));
      }
    }
    return Value::objectOf(t, std::move(entries));
  }

  [[nodiscard]] kx::Result<Value> decodeDynamic(int depth) {
    auto n = readHeader(false, "dynamic value [type, value]");
    if (!n) return std::unexpected(n.error());
    if (*n != 2) return std::unexpected(err("a dynamic value must be a 2-element array"));
    auto tj = readRaw(true, "type description");
    if (!tj) return std::unexpected(tj.error());
    auto t = Type::fromJSON(*tj);
    if (!t) return std::unexpected(err(t.error().message()));
    // The value's type lives only in this frame: what is shared under it can go with it.
    auto outer = std::exchange(shared_, {});
    auto v = decode(*t, depth + 1);
    shared_ = std::move(outer);
    return v;
  }

  Reader r_;
  std::string_view scratch_;
  std::vector<Step> path_;
  struct SharedByType {
    Type owner;
    SharedElements elements;
  };
  std::unordered_map<const Type*, SharedByType> shared_;
};

class Encoder {
 public:
  void encode(const Value& v, const Type& t) {
    if (v.isNull()) {
      put(0xc0);
      return;
    }
    if (!v.isKnown()) {
      put(0xd4), put(0x00), put(0x00);
      return;
    }
    if (t.isPrimitive() && v.type() != t) {
      // Written as Terraform would convert it; a value that does not convert cannot be
      // written as this type at all.
      auto converted = convertPrimitive(v, t);
      if (converted) {
        encode(*converted, t);
      } else {
        put(0xc0);
      }
      return;
    }
    switch (t.kind()) {
      case Type::Kind::Dynamic: {
        put(0x92);
        const auto tj = v.type().toJSON();
        bin(tj);
        // A value that carries no concrete type of its own cannot be written here.
        if (v.type().kind() == Type::Kind::Dynamic) {
          put(0xc0);
        } else {
          encode(v, v.type());
        }
        return;
      }
      case Type::Kind::String:
        str(v.asString());
        return;
      case Type::Kind::Number:
        number(v.asNumber());
        return;
      case Type::Kind::Bool:
        put(v.asBool() ? 0xc3 : 0xc2);
        return;
      case Type::Kind::List:
      case Type::Kind::Set:
        header(v.elements().size(), 0x90, 0xdc);
        for (const auto& e : v.elements()) encode(e, t.element());
        return;
      case Type::Kind::Tuple: {
        const auto& ets = t.tupleElements();
        header(ets.size(), 0x90, 0xdc);
        for (size_t i = 0; i < ets.size(); ++i) {
          encode(i < v.elements().size() ? v.elements()[i] : Value::null(ets[i]), ets[i]);
        }
        return;
      }
      case Type::Kind::Map:
        header(v.entries().size(), 0x80, 0xde);
        for (const auto& [k, e] : v.entries()) {
          str(k);
          encode(e, t.element());
        }
        return;
      case Type::Kind::Object:
        // Exactly the type's attributes, in name order; one the value lacks is null.
        header(t.attributes().size(), 0x80, 0xde);
        for (const auto& [k, at] : t.attributes()) {
          str(k);
          const Value* e = v.attr(k);
          encode(e ? *e : Value::null(at), at);
        }
        return;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void put(uint8_t c) { out_.push_back(static_cast<char>(c)); }

  template <class T>
  void big(T v) {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (int s = (sizeof(T) - 1) * 8; s >= 0; s -= 8) put(static_cast<uint8_t>(u >> s));
  }

  void header(size_t n, uint8_t fix, uint8_t c16) {
    if (n <= 15) {
      put(static_cast<uint8_t>(fix | n));
    } else if (n <= 0xffff) {
      put(c16), big(static_cast<uint16_t>(n));
    } else {
      put(c16 + 1), big(static_cast<uint32_t>(n));
    }
  }

  void str(std::string_view s) {
    if (s.size() <= 31) {
      put(static_cast<uint8_t>(0xa0 | s.size()));
    } else if (s.size() <= 0xff) {
      put(0xd9), big(static_cast<uint8_t>(s.size()));
    } else if (s.size() <= 0xffff) {
      put(0xda), big(static_cast<uint16_t>(s.size()));
    } else {
      put(0xdb), big(static_cast<uint32_t>(s.size()));
    }
    out_.append(s);
  }

  void bin(std::string_view s) {
    if (s.size() <= 0xff) {
      put(0xc4), big(static_cast<uint8_t>(s.size()));
    } else if (s.size() <= 0xffff) {
      put(0xc5), big(static_cast<uint16_t>(s.size()));
    } else {
      put(0xc6), big(static_cast<uint32_t>(s.size()));
    }
    out_.append(s);
  }

  void number(const Number& n) {
    if (auto i = n.toInt64()) {
      integer(*i);
    } else if (n.isDouble()) {
      put(0xcb), big(std::bit_cast<uint64_t>(n.toDouble()));
    } else {
      str(n.text());
    }
  }

  void integer(int64_t i) {
    if (i >= 0) {
      if (i <= 0x7f) {
        put(static_cast<uint8_t>(i));
      } else if (i <= 0xff) {
        put(0xcc), big(static_cast<uint8_t>(i));
      } else if (i <= 0xffff) {
        put(0xcd), big(static_cast<uint16_t>(i));
      } else if (i <= 0xffffffffLL) {
        put(0xce), big(static_cast<uint32_t>(i));
      } else {
        put(0xcf), big(static_cast<uint64_t>(i));
      }
    } else if (i >= -32) {
      put(static_cast<uint8_t>(i));
    } else if (i >= INT8_MIN) {
      put(0xd0), big(static_cast<int8_t>(i));
    } else if (i >= INT16_MIN) {
      put(0xd1), big(static_cast<int16_t>(i));
    } else if (i >= INT32_MIN) {
      put(0xd2), big(static_cast<int32_t>(i));
    } else {
      put(0xd3), big(i);
    }
  }

  std::string out_;
};

}  // namespace

kx::Result<Value> decodeMsgpack(std::string_view bytes, const Type& type) {
  Decoder d(bytes);
  auto v = d.decode(type, 0);
  if (!v) return v;
  if (!d.atEnd()) return kx::fail("extra data after msgpack value at offset " + std::to_string(d.offset()));
  return v;
}

std::string encodeMsgpack(const Value& value, const Type& type) {
  Encoder e;
  e.encode(value, type);
  return e.take();
}

}  // namespace tf
