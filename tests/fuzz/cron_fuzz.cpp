// Snapshot schedules are user text checked before the cloud sees them: any text is accepted
// or refused with a reason.
#include <cstddef>
#include <cstdint>

#include "kestrane/cron.h"

// Builds the parser's name tables before the fork server starts, so that every run is alike.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)kestrane::parseCron("0 0 * jan mon");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto status = kestrane::parseCron(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!status && status.error().message().empty()) __builtin_trap();
  return 0;
}
