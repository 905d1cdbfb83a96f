// Peak memory of decoding one hostile host payload, as a multiple of its size.
// Usage: bench_decode_payloads <shape> [megabytes]; run one shape per process, since the
// figure is the process's peak resident memory (bench/decode_payloads.sh runs them all).
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tf/codec.h"

namespace {

// Linux reports ru_maxrss in kilobytes, hence the division. The figure is a high-water mark that
// never falls when memory is freed.
double peakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Puts the msgpack array32 header before items: the byte 0xdd, then n as four bytes, highest
// first. With n = 1000 the header is dd 00 00 03 e8. Nothing checks n against items, so the caller
// must pass the exact number of encoded elements.
std::string arrayOf(const std::string& items, uint32_t n) {
  std::string s = {'\xdd', static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                   static_cast<char>(n)};
  return s + items;
}

struct Payload {
  std::string bytes;
  tf::Type type;
  bool json = false;  // the JSON form (stored state) rather than msgpack
};

// Repeats item for as long as another copy still fits in size; the 2 stands for the comma and the
// closing bracket. With item "0" and size 10 the text grows 2, 4, 6, 8 and closes at 9 bytes. One
// item is written even when size is smaller than that.
std::string jsonArrayOf(const std::string& item, size_t size) {
  std::string s = "[" + item;
  while (s.size() + item.size() + 2 <= size) s += "," + item;
  return s + "]";
}

// Each element as small as msgpack allows for its kind.
bool build(const std::string& shape, size_t size, Payload& p) {
  std::string items;
  uint32_t n = 0;
  if (shape == "set-of-nulls" || shape == "list-of-nulls") {
    // A null is one byte, so the count equals the size. It has to fit the header's 32 bits, which
    // keeps usable sizes below 4 GiB.
    n = static_cast<uint32_t>(size);
    items.assign(n, '\xc0');
    p.type = shape == "set-of-nulls" ? tf::Type::set(tf::Type::string()) : tf::Type::list(tf::Type::string());
  } else if (shape == "list-of-small-ints") {
    n = static_cast<uint32_t>(size);
    // Values 0 to 127 are their own one-byte encoding in msgpack; the modulo keeps every element
    // in that range.
    for (uint32_t i = 0; i < n; ++i) items.push_back(static_cast<char>(i % 128));
    p.type = tf::Type::list(tf::Type::number());
  } else if (shape == "set-of-unknowns") {
    n = static_cast<uint32_t>(size / 3);
    // An extension value with one data byte: marker, type 0, data 0. The explicit length 3 is
    // needed because the literal holds zero bytes, where a plain C string would end.
    for (uint32_t i = 0; i < n; ++i) items += std::string("\xd4\x00\x00", 3);
    p.type = tf::Type::set(tf::Type::string());
  } else if (shape == "list-of-distinct-short-strings") {
    n = static_cast<uint32_t>(size / 4);
    for (uint32_t i = 0; i < n; ++i) {
      // 0xa3 announces a string of three bytes, so each element takes four and n is size / 4.
      items += '\xa3';
      for (int k = 0; k < 3; ++k) items += static_cast<char>('a' + (i >> (5 * k)) % 26);
    }
    p.type = tf::Type::list(tf::Type::string());
  } else if (shape == "list-of-empty-lists") {
    n = static_cast<uint32_t>(size);
    items.assign(n, '\x90');
    p.type = tf::Type::list(tf::Type::list(tf::Type::string()));
  } else if (shape == "list-of-one-item-lists") {
    n = static_cast<uint32_t>(size / 2);
    // 0x91 opens an array of one element and the small integer fills it: two bytes per inner list.
    for (uint32_t i = 0; i < n; ++i) items += std::string("\x91") + static_cast<char>(i % 128);
    p.type = tf::Type::list(tf::Type::list(tf::Type::number()));
  } else if (shape == "list-of-pairs") {
    n = static_cast<uint32_t>(size / 3);
    for (uint32_t i = 0; i < n; ++i)
      items += std::string("\x92") + static_cast<char>(i % 128) + static_cast<char>(i / 128 % 128);
    p.type = tf::Type::list(tf::Type::list(tf::Type::number()));
  } else if (shape == "list-of-one-entry-maps") {
    n = static_cast<uint32_t>(size / 3);
    // 0x81 opens a map of one entry and 0xa0 is the empty string as its key, which leaves one byte
    // for the value.
    for (uint32_t i = 0; i < n; ++i) items += std::string("\x81\xa0") + static_cast<char>(i % 128);
    p.type = tf::Type::list(tf::Type::map(tf::Type::number()));
  } else if (shape == "list-of-one-letter-maps") {
    n = static_cast<uint32_t>(size / 4);
    for (uint32_t i = 0; i < n; ++i)
      items += std::string("\x81\xa1") + static_cast<char>('a' + i % 26) + static_cast<char>(i / 26 % 128);
    p.type = tf::Type::list(tf::Type::map(tf::Type::number()));
  } else if (shape == "list-of-triples") {
    n = static_cast<uint32_t>(size / 4);
    // The three numbers are the base-128 digits of i, lowest first: i = 300 gives [44, 2, 0]. Each
    // digit stays a one-byte integer.
    for (uint32_t i = 0; i < n; ++i)
      items += std::string("\x93") + static_cast<char>(i % 128) + static_cast<char>(i / 128 % 128) +
               static_cast<char>(i / 16384 % 128);
    p.type = tf::Type::list(tf::Type::list(tf::Type::number()));
  } else if (shape == "json-set-of-nulls" || shape == "json-list-of-zeros") {
    const bool nulls = shape == "json-set-of-nulls";
    p.bytes = jsonArrayOf(nulls ? "null" : "0", size);
    p.type = nulls ? tf::Type::set(tf::Type::string()) : tf::Type::list(tf::Type::number());
    p.json = true;
    return true;
  } else {
    return false;
  }
  p.bytes = arrayOf(items, n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <shape> [megabytes]\n", argv[0]);
    return 2;
  }
  // The shift turns megabytes into bytes. Text that is not a number reads as 0, which leaves an
  // msgpack payload of just its five-byte header.
  const size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10) << 20;
  Payload p;
  if (!build(argv[1], size, p)) {
    std::fprintf(stderr, "unknown shape %s\n", argv[1]);
    return 2;
  }
  // Read after build, so the payload and the buffers used to make it already count in the
  // baseline.
  const double before = peakRssMB();
  auto v = p.json ? tf::decodeJSONValue(p.bytes, p.type) : tf::decodeMsgpack(p.bytes, p.type);
  const double after = peakRssMB();
  const double payloadMB = static_cast<double>(p.bytes.size()) / (1 << 20);
  // A refused payload is a valid result too: the line then shows the decoder's message and 0
  // elements, and the exit status stays 0.
  std::printf("%-32s payload %6.1f MB  decoded %s (%zu elements)  peak +%7.1f MB  = %5.1f x payload\n",
              argv[1], payloadMB, v ? "ok" : v.error().message().c_str(), v ? v->length() : 0, after - before,
              (after - before) / payloadMB);
  return 0;
}
