// UpgradeResourceState hands over the stored JSON of any earlier provider (or a hand-edited
// state file). Whatever the text, the answer is a value or error diagnostics, and a value
// is one the protocol layer can send back.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/typed_input.h"
#include "tf/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::splitTypedInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  auto r = fuzz::providerServer().upgradeResourceState(input->typeName, input->schemaVersion,
                                                       std::string(input->payload));
  if (r.diagnostics.hasError()) return 0;
  auto sent = tf::decodeMsgpack(tf::encodeMsgpack(r.upgradedState, input->type), input->type);
  if (!sent || *sent != r.upgradedState) __builtin_trap();
  return 0;
}
