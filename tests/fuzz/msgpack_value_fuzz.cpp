// Configuration, plans and state arrive as msgpack of a resource's type. Whatever the bytes,
// decoding gives a value or says why not, and a decoded value survives its own round trip.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/typed_input.h"
#include "tf/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::splitTypedInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  auto decoded = tf::decodeMsgpack(input->payload, input->type);
  if (!decoded) {
    if (decoded.error().message().empty()) __builtin_trap();
    return 0;
  }
  auto again = tf::decodeMsgpack(tf::encodeMsgpack(*decoded, input->type), input->type);
  if (!again || *again != *decoded) __builtin_trap();
  return 0;
}
