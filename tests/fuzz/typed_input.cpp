#include "tests/fuzz/typed_input.h"

#include <memory>

#include "kestrane/provider.h"
#include "tf/wire_schema.h"

namespace fuzz {

tf::ProviderServer& providerServer() {
  static const std::unique_ptr<tf::ProviderServer> server = tf::newProviderServer(kestrane::provider());
  return *server;
}

std::optional<TypedInput> splitTypedInput(std::string_view data) {
  auto newline = data.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  const auto& resources = providerServer().schemas().resources;
  auto it = resources.find(std::string(data.substr(0, newline)));
  if (it == resources.end()) return std::nullopt;
  return TypedInput{it->first, it->second.version, tf::impliedType(it->second.block),
                    data.substr(newline + 1)};
}

}  // namespace fuzz

// Run once before the fork server starts: every run then begins from the same built provider.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::providerServer();
  return 0;
}
