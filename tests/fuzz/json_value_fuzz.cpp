// Stored state arrives as JSON of a resource's type. Whatever the text, decoding gives a
// value or says why not, and a decoded value (never unknown) encodes and decodes to itself.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/typed_input.h"
#include "tf/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::splitTypedInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  auto decoded = tf::decodeJSONValue(input->payload, input->type);
  if (!decoded) {
    if (decoded.error().message().empty()) __builtin_trap();
    return 0;
  }
  auto encoded = tf::encodeJSONValue(*decoded, input->type);
  if (!encoded) __builtin_trap();
  auto again = tf::decodeJSONValue(*encoded, input->type);
  if (!again || *again != *decoded) __builtin_trap();
  return 0;
}
