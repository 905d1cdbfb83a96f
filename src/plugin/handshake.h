// go-plugin's start-up contract: the magic cookie, protocol negotiation, where to listen,
// and the one handshake line on standard output.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace plugin {

inline constexpr const char* kMagicCookieKey = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr std::string_view kMagicCookieValue =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
inline constexpr std::string_view kNotAPluginMessage =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

inline constexpr int kCoreProtocolVersion = 1;
inline constexpr int kProviderProtocolVersion = 5;

// The version to answer for the client's PLUGIN_PROTOCOL_VERSIONS list ("6,5"). We serve
// only 5; a client without 5 gets 5 anyway and reports the mismatch itself.
int negotiateProtocolVersion(std::string_view clientVersions);

struct ListenAddress {
  std::string network;  // "unix" or "tcp"
  std::string address;  // socket path or host:port
};

// A listening socket of our own; gRPC is handed each accepted connection.
class Listener {
 public:
  Listener() = default;
  Listener(int fd, ListenAddress address) : fd_(fd), address_(std::move(address)) {}
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  ~Listener();  // closes the socket and removes a unix socket's file

  int fd() const { return fd_; }
  const ListenAddress& address() const { return address_; }

 private:
  int fd_ = -1;
  ListenAddress address_;
};

// Where unix sockets go: PLUGIN_UNIX_SOCKET_DIR, else TMPDIR, else /tmp.
std::string socketDirectory();
// A unix socket "plugin<random digits>" in `dir`, as go-plugin makes on Linux, that only
// this user may connect to.
[[nodiscard]] kx::Result<Listener> listenUnix(const std::string& dir);
// The first free loopback port in PLUGIN_MIN_PORT..PLUGIN_MAX_PORT (default 10000..25000).
[[nodiscard]] kx::Result<Listener> listenLoopback();

// CORE|APP|NETWORK|ADDRESS|grpc|CERT with a newline; CERT is empty without TLS.
std::string handshakeLine(int appVersion, const ListenAddress& addr, std::string_view certBase64);

// Writes all of `text` to a file descriptor, unbuffered.
bool writeAll(int fd, std::string_view text);

}  // namespace plugin
