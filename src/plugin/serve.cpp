#include "plugin/serve.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <grpcpp/grpcpp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "common/base64.h"
#include "common/log.h"
#include "plugin/auto_mtls.h"
#include "plugin/crash.h"
#include "plugin/event_engine.h"
#include "plugin/go_plugin_services.h"
#include "plugin/handshake.h"
#include "plugin/provider_service.h"
#include "plugin/reattach.h"

namespace plugin {
namespace {

constexpr int kMaxMessageBytes = 256 << 20;  // as Terraform's own Go servers
// Terraform's default -parallelism is 10: that many threads wait for its next calls.
constexpr int kMaxIdlePollers = 10;

// Written to by the Shutdown call and by the stop signals (write is async-signal-safe);
// the accept loop ends when it becomes readable.
int shutdownPipe[2] = {-1, -1};

void requestShutdown(int) {
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(shutdownPipe[1], &c, 1);
}

void setSignal(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

struct Transport {
  std::shared_ptr<grpc::ServerCredentials> credentials;
  std::string certBase64;  // handshake field 6; empty for plaintext
};

// TLS that admits only the client certificate Terraform gave us.
[[nodiscard]] kx::Result<Transport> transport(const std::string& clientCert) {
  if (clientCert.empty()) return Transport{grpc::InsecureServerCredentials(), ""};
  auto cert = generateServerCertificate();
  if (!cert) return kx::fail(cert.error());
  grpc::SslServerCredentialsOptions opts(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  opts.pem_root_certs = clientCert;
  opts.pem_key_cert_pairs.push_back({cert->keyPEM, cert->certPEM});
  Transport t{grpc::SslServerCredentials(opts), kx::base64EncodeRaw(cert->certDER)};
  // gRPC holds its own copy of the key; ours is wiped.
  for (std::string* key : {&opts.pem_key_cert_pairs[0].private_key, &cert->keyPEM})
    OPENSSL_cleanse(key->data(), key->size());
  return t;
}

[[nodiscard]] kx::Status makeGroupWritable(const std::string& path, const std::string& group) {
  gid_t gid = 0;
  auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), gid);
  if (ec != std::errc() || end != group.data() + group.size()) {
    struct group* g = ::getgrnam(group.c_str());
    if (g == nullptr) return kx::fail(fmt::format("unknown group {} for the plug-in socket", group));
    gid = g->gr_gid;
  }
  if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0 || ::chmod(path.c_str(), 0660) != 0)
    return kx::fail(fmt::format("giving the plug-in socket to group {}: {}", group, std::strerror(errno)));
  return {};
}

// A unix socket as go-plugin uses on Linux; loopback TCP if that cannot be had.
[[nodiscard]] kx::Result<Listener> listen() {
  auto unixSocket = listenUnix(socketDirectory());
  if (unixSocket) {
    if (const std::string group = env("PLUGIN_UNIX_SOCKET_GROUP"); !group.empty()) {
      if (auto st = makeGroupWritable(unixSocket->address().address, group); !st) return kx::fail(st.error());
    }
    return unixSocket;
  }
  kx::logf("[WARN] {}; using loopback TCP", unixSocket.error().message());
  return listenLoopback();
}

struct Services {
  explicit Services(tf::ProviderServer& provider) : provider(provider) {}
  ProviderService provider;
  HealthService health;
  GoPluginServices goPlugin{[] { requestShutdown(0); }};
};

struct Running {
  std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor;
  std::unique_ptr<grpc::ServerCompletionQueue> cq;
  std::unique_ptr<grpc::Server> server;
};

Running start(const Transport& t, Services& services) {
  grpc::ServerBuilder builder;
  Running r;
  r.acceptor = builder.experimental().AddExternalConnectionAcceptor(
      grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, t.credentials);
  builder.RegisterService(&services.provider);
  builder.RegisterService(&services.health);
  services.goPlugin.registerWith(builder);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  // One queue and one idle poller: threads are made when calls arrive, not up front. A
  // thread that finishes a call goes back to polling while fewer than MAX_POLLERS do (with
  // one, every call of a busy walk made and ended a thread); spare pollers end after
  // gRPC's quiet 10 s.
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::NUM_CQS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, kMaxIdlePollers);
  // No thread quota: at its limit the sync server refuses calls ("Server Threadpool
  // Exhausted") and Terraform's -parallelism has no upper bound. The provider service
  // bounds the calls working at once instead, and the rest wait for a turn.
  builder.AddChannelArgument(GRPC_ARG_ENABLE_CHANNELZ, 0);
  r.cq = builder.AddCompletionQueue();
  r.server = builder.BuildAndStart();
  return r;
}

// Hands each connection to gRPC until shutdown is requested.
void acceptUntilShutdown(const Listener& listener, grpc::experimental::ExternalConnectionAcceptor& acceptor) {
  pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {shutdownPipe[0], POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      kx::logf("[ERROR] Waiting for connections: {}", std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors: pause instead of spinning on the waiting connection.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(&fds[1], 1, 100);
      continue;
    }
    grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters connection;
    connection.listener_fd = listener.fd();
    connection.fd = fd;
    acceptor.HandleNewConnection(&connection);
  }
}

}  // namespace

kx::Status serve(std::string_view providerAddress, const ProviderFactory& makeProvider,
                 const ServeOptions& options) {
  if (!options.debug && env(kMagicCookieKey) != kMagicCookieValue) {
    writeAll(2, kNotAPluginMessage);
    std::exit(1);
  }
  routeGrpcLogs();
  useOnDemandEventEngine();
  const int version = negotiateProtocolVersion(env("PLUGIN_PROTOCOL_VERSIONS"));

  // The certificate is made while the socket and the provider are set up.
  const std::string clientCert = options.debug ? "" : env("PLUGIN_CLIENT_CERT");
  auto pendingTransport = std::async(clientCert.empty() ? std::launch::deferred : std::launch::async,
                                     [&clientCert] { return transport(clientCert); });

  if (::pipe2(shutdownPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return kx::fail(fmt::format("creating the shutdown pipe: {}", std::strerror(errno)));
  setSignal(SIGTERM, requestShutdown);
  // Ctrl-C reaches the whole process group; Terraform answers it with Stop and lets work
  // finish, so a managed plug-in must survive it.
  setSignal(SIGINT, options.debug ? requestShutdown : SIG_IGN);

  auto listener = listen();
  if (!listener) return kx::fail(listener.error());
  const ListenAddress& addr = listener->address();
  if (addr.network == "unix") removeOnCrash(addr.address);

  std::unique_ptr<tf::ProviderServer> provider;
  try {
    provider = makeProvider();
  } catch (const std::exception& e) {
    kx::logf("[ERROR] Building the provider: {}", e.what());
  }
  auto t = pendingTransport.get();
  if (!provider) return kx::fail("failed to create the provider server");
  if (!t) return kx::fail(t.error());

  // As go-plugin: announce the address once it listens; connections wait in the backlog
  // until the server below takes them.
  writeAll(1, options.debug ? reattachInstructions(providerAddress, ::getpid(), addr)
                            : handshakeLine(version, addr, t->certBase64));

  auto services = std::make_unique<Services>(*provider);
  Running running = start(*t, *services);
  if (!running.server) return kx::fail("failed to start the gRPC server");
  services->goPlugin.offerCalls(running.cq.get());
  std::thread events([&] { services->goPlugin.run(); });

  acceptUntilShutdown(*listener, *running.acceptor);

  services->goPlugin.finishOpenCalls();
  provider->stop();
  // As go-plugin: the reply to Shutdown is out; close every connection and call now.
  running.server->Shutdown(std::chrono::system_clock::now());
  running.cq->Shutdown();
  events.join();
  removeOnCrash("");
  // The process ends when this returns, and Terraform waits for that: destroying the
  // server (several milliseconds of gRPC teardown) and what it serves would only delay it.
  static_cast<void>(running.server.release());
  static_cast<void>(services.release());
  static_cast<void>(provider.release());
  return {};
}

}  // namespace plugin
