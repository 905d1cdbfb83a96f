/*
 * Opens the socket the plug-in listens on and builds the line that tells the host where it is.
 * listenUnix and listenLoopback each return a Listener, which owns the descriptor and, for a unix
 * socket, its file. The Listener's address and the negotiated version are what handshakeLine
 * formats, and writeAll can put that text on a descriptor. Settings come from environment
 * variables, read at the time of the call.
 */
#include "plugin/handshake.h"

#include <absl/strings/str_split.h>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "common/absl_view.h"
#include "common/log.h"

namespace plugin {
namespace {

// The whole value must be a number that fits an int: "12000x", like an unset or empty variable,
// gives the fallback.
int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  int out = 0;
  auto [end, ec] = std::from_chars(v, v + std::strlen(v), out);
  return ec == std::errc() && *end == '\0' ? out : fallback;
}

}  // namespace

// The result is the same on every path; parsing only decides whether the mismatch is logged. For
// "6, 5" the 6 is passed over, the space trimmed and the 5 matched, so nothing is logged.
int negotiateProtocolVersion(std::string_view clientVersions) {
  for (absl::string_view item : absl::StrSplit(kx::toAbslView(clientVersions), ',')) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // Checking `end` rejects items such as "5x", from which from_chars still reads a 5.
    if (ec == std::errc() && end == item.data() + item.size() && v == kProviderProtocolVersion) return v;
  }
  if (!clientVersions.empty())
    kx::logf("[WARN] The client offers plug-in protocol versions {}; this plug-in serves only {}",
             clientVersions, kProviderProtocolVersion);
  return kProviderProtocolVersion;
}

// The source is left with -1, so its destructor neither closes the socket nor removes the file now
// owned here.
Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), address_(std::move(other.address_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    this->~Listener();
    fd_ = std::exchange(other.fd_, -1);
    address_ = std::move(other.address_);
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Closing a unix socket leaves its file in the directory, so it is removed separately.
  if (address_.network == "unix") ::unlink(address_.address.c_str());
}

std::string socketDirectory() {
  for (const char* name : {"PLUGIN_UNIX_SOCKET_DIR", "TMPDIR"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  }
  return "/tmp";
}

kx::Result<Listener> listenUnix(const std::string& dir) {
  std::string prefix = dir;
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  prefix += "plugin";
  // The random number has at most 10 digits (4294967295) and the terminating NUL needs a byte.
  // With a 108-byte sun_path the prefix may have 97 characters; this check is what keeps the
  // memcpy below in bounds.
  if (prefix.size() + 10 >= sizeof(sockaddr_un::sun_path))
    return kx::fail(fmt::format("socket directory {} is too long for a unix socket address", dir));
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + std::to_string(random());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kx::fail(fmt::format("creating a unix socket: {}", std::strerror(errno)));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // bind creates the file or fails: no other process can slip in between.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      // From here the Listener owns both descriptor and file, so a failure below cleans up both on
      // return.
      Listener l(fd, {"unix", path});
      // Only our user may connect, whatever the umask: in debug mode there is no TLS.
      if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0)
        return kx::fail(fmt::format("listening on {}: {}", path, std::strerror(errno)));
      return l;
    }
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    // Only a name already taken is worth another try; other errors, such as a missing directory,
    // would just repeat.
    if (err != EADDRINUSE) return kx::fail(fmt::format("binding {}: {}", path, std::strerror(err)));
  }
  return kx::fail(fmt::format("no free socket name in {}", dir));
}

kx::Result<Listener> listenLoopback() {
  const int minPort = envInt("PLUGIN_MIN_PORT", 10000);
  const int maxPort = envInt("PLUGIN_MAX_PORT", 25000);
  // Starts at 1 because binding port 0 means "any port" to the kernel, and stops below 65536 so
  // the cast to 16 bits loses nothing. A minimum above the maximum tries no port and fails.
  for (int port = std::max(minPort, 1); port <= maxPort && port < 65536; ++port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kx::fail(fmt::format("creating a TCP socket: {}", std::strerror(errno)));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, SOMAXCONN) == 0)
      return Listener(fd, {"tcp", fmt::format("127.0.0.1:{}", port)});
    ::close(fd);
  }
  return kx::fail(fmt::format("no free loopback port between {} and {}", minPort, maxPort));
}

// Without TLS the last separator stays: "1|5|unix|/tmp/plugin123|grpc|".
std::string handshakeLine(int appVersion, const ListenAddress& addr, std::string_view certBase64) {
  return fmt::format("{}|{}|{}|{}|grpc|{}\n", kCoreProtocolVersion, appVersion, addr.network, addr.address,
                     certBase64);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace plugin
