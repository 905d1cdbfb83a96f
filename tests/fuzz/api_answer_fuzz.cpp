// Answers of the cloud's API: records and lists of records decoded in both modes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/decode_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::decodeEverything(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
