#include "plugin/handshake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace plugin {
namespace {

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  int out = 0;
  auto [end, ec] = std::from_chars(v, v + std::strlen(v), out);
  return ec == std::errc() && *end == '\0' ? out : fallback;
}

}  // namespace

int negotiateProtocolVersion(std::string_view clientVersions) {
  size_t start = 0;
  while (start <= clientVersions.size()) {
    size_t comma = clientVersions.find(',', start);
    if (comma == std::string_view::npos) comma = clientVersions.size();
    std::string_view item = clientVersions.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (ec == std::errc() && end == item.data() + item.size() && v == kProviderProtocolVersion) return v;
    start = comma + 1;
  }
  if (!clientVersions.empty())
    kx::logf("[WARN] The client offers plug-in protocol versions {}; this plug-in serves only {}",
             clientVersions, kProviderProtocolVersion);
  return kProviderProtocolVersion;
}

std::string ListenAddress::grpcURI() const { return network == "unix" ? "unix:" + address : address; }

std::string socketDirectory() {
  for (const char* name : {"PLUGIN_UNIX_SOCKET_DIR", "TMPDIR"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  }
  return "/tmp";
}

kx::Result<ListenAddress> reserveUnixSocket(const std::string& dir) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += "pluginXXXXXX";
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    return kx::fail(fmt::format("socket path {} is longer than a unix socket address allows", path));
  // Reserve a unique name the way go-plugin does: create the file, then free the name for bind.
  int fd = ::mkstemp(path.data());
  if (fd < 0) return kx::fail(fmt::format("creating a socket in {}: {}", dir, std::strerror(errno)));
  ::close(fd);
  ::unlink(path.c_str());
  return ListenAddress{"unix", path};
}

kx::Result<ListenAddress> freeLoopbackPort() {
  const int minPort = envInt("PLUGIN_MIN_PORT", 10000);
  const int maxPort = envInt("PLUGIN_MAX_PORT", 25000);
  for (int port = minPort; port <= maxPort && port < 65536; ++port) {
    if (port <= 0) continue;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kx::fail(fmt::format("opening a TCP socket: {}", std::strerror(errno)));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    if (free) return ListenAddress{"tcp", fmt::format("127.0.0.1:{}", port)};
  }
  return kx::fail(fmt::format("no free loopback port between {} and {}", minPort, maxPort));
}

std::string handshakeLine(int appVersion, const ListenAddress& addr, std::string_view certBase64) {
  return fmt::format("{}|{}|{}|{}|grpc|{}\n", kCoreProtocolVersion, appVersion, addr.network, addr.address,
                     certBase64);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace plugin
