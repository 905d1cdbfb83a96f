// terraform-provider-kestrane: the Kestrane Cloud provider as a Terraform plug-in.
#include <absl/synchronization/mutex.h>
#include <fmt/chrono.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/log.h"
#include "kestrane/provider.h"
#include "kestrane/version.h"
#include "plugin/command_line.h"
#include "plugin/crash.h"
#include "plugin/handshake.h"
#include "plugin/serve.h"
#include "tf/schema.h"

namespace {

// The standard log's form: local date and time, then the message.
[[noreturn]] void fatal(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  kx::logLine(fmt::format("{:%Y/%m/%d %H:%M:%S} {}", local, message));
  std::_Exit(1);  // as below: gRPC may have threads running
}

}  // namespace

int main(int argc, char** argv) {
  // Abseil's deadlock detector keeps a lock graph on every gRPC mutex operation; it
  // finds nothing in a release and costs a hash and a graph walk each time.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
#ifdef __GLIBC__
  // Large buffers (answer bodies, decoded lists) go back to the system when freed rather than
  // stay in the freeing thread's heap, where the answer pool no longer counts them.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  plugin::installCrashHandler();
  const std::string program = argc > 0 ? argv[0] : "terraform-provider-kestrane";
  const auto commandLine =
      plugin::parseCommandLine(program, std::vector<std::string>(argv + (argc > 0), argv + argc));
  if (auto* e = std::get_if<plugin::UsageError>(&commandLine)) {
    kx::logLine(e->message.substr(0, e->message.size() - 1));
    return 2;
  }
  if (auto* h = std::get_if<plugin::HelpRequested>(&commandLine)) {
    kx::logLine(h->usage.substr(0, h->usage.size() - 1));
    return 0;
  }
  const auto& options = std::get<plugin::ServeOptions>(commandLine);
  // The version opens the log of a plug-in Terraform started; run by hand, the plug-in only
  // says what it is.
  const char* cookie = std::getenv(plugin::kMagicCookieKey);
  if (options.debug || (cookie != nullptr && cookie == plugin::kMagicCookieValue))
    kx::logf("[INFO] terraform-provider-kestrane v{}", kestrane::providerVersion());

  auto makeProvider = [] { return tf::newProviderServer(kestrane::provider()); };
  if (auto served = plugin::serve(KESTRANE_PROVIDER_ADDRESS, makeProvider, options); !served)
    fatal(served.error().message());
  // gRPC's background threads are still about: leave without running static destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}
