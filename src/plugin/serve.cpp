#include "plugin/serve.h"

#include <fmt/format.h>
#include <grp.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/resource_quota.h>
#include <openssl/crypto.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/log.h"
#include "plugin/auto_mtls.h"
#include "plugin/crash.h"
#include "plugin/go_plugin_services.h"
#include "plugin/handshake.h"
#include "plugin/provider_service.h"
#include "plugin/reattach.h"

namespace plugin {
namespace {

constexpr int kMaxMessageBytes = 256 << 20;  // as Terraform's own Go servers
constexpr int kMaxThreads = 64;              // Terraform runs up to 10 calls at once

// Posted by the Shutdown call and by the stop signals; sem_post is async-signal-safe.
sem_t shutdownRequested;

void requestShutdown(int) { ::sem_post(&shutdownRequested); }

void waitForShutdown() {
  while (::sem_wait(&shutdownRequested) != 0 && errno == EINTR) {
  }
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
kx::Result<Transport> transport(bool debug) {
  const std::string clientCert = env("PLUGIN_CLIENT_CERT");
  if (debug || clientCert.empty()) return Transport{grpc::InsecureServerCredentials(), ""};
  auto cert = generateServerCertificate();
  if (!cert) return kx::fail(cert.error());
  grpc::SslServerCredentialsOptions opts(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  opts.pem_root_certs = clientCert;
  opts.pem_key_cert_pairs.push_back({cert->keyPEM, cert->certPEM});
  Transport t{grpc::SslServerCredentials(opts), base64RawStd(cert->certDER)};
  // gRPC holds its own copy of the key; ours is wiped.
  for (std::string* key : {&opts.pem_key_cert_pairs[0].private_key, &cert->keyPEM})
    OPENSSL_cleanse(key->data(), key->size());
  return t;
}

struct Services {
  explicit Services(tf::ProviderServer& provider) : provider(provider) {}
  ProviderService provider;
  HealthService health;
  GoPluginServices goPlugin{[] { requestShutdown(0); }};
};

struct Running {
  std::unique_ptr<grpc::Server> server;
  std::unique_ptr<grpc::ServerCompletionQueue> cq;
};

Running start(const ListenAddress& addr, const Transport& t, Services& services) {
  grpc::ServerBuilder builder;
  builder.AddListeningPort(addr.grpcURI(), t.credentials);
  builder.RegisterService(&services.provider);
  builder.RegisterService(&services.health);
  services.goPlugin.registerWith(builder);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  // One queue and one idle poller: threads are made when calls arrive, not up front.
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::NUM_CQS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, 1);
  grpc::ResourceQuota quota("plugin");
  quota.SetMaxThreads(kMaxThreads);
  builder.SetResourceQuota(quota);
  // Never share a TCP port with another process.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddChannelArgument(GRPC_ARG_ENABLE_CHANNELZ, 0);
  Running r;
  r.cq = builder.AddCompletionQueue();
  r.server = builder.BuildAndStart();
  return r;
}

kx::Status makeGroupWritable(const std::string& path, const std::string& group) {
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
kx::Result<std::pair<ListenAddress, Running>> listen(const Transport& t, Services& services) {
  auto unixAddr = reserveUnixSocket(socketDirectory());
  if (unixAddr) {
    removeOnCrash(unixAddr->address);
    if (Running r = start(*unixAddr, t, services); r.server) return std::pair{*unixAddr, std::move(r)};
    removeOnCrash("");
    kx::logf("[WARN] Cannot listen on unix socket {}; using loopback TCP", unixAddr->address);
  } else {
    kx::logf("[WARN] {}; using loopback TCP", unixAddr.error().message());
  }
  auto tcp = freeLoopbackPort();
  if (!tcp) return kx::fail(tcp.error());
  if (Running r = start(*tcp, t, services); r.server) return std::pair{*tcp, std::move(r)};
  return kx::fail(fmt::format("failed to listen on {}", tcp->address));
}

}  // namespace

kx::Status serve(std::string_view providerAddress, tf::ProviderServer& provider,
                 const ServeOptions& options) {
  if (!options.debug && env(kMagicCookieKey) != kMagicCookieValue) {
    writeAll(2, kNotAPluginMessage);
    std::exit(1);
  }
  routeGrpcLogs();
  const int version = negotiateProtocolVersion(env("PLUGIN_PROTOCOL_VERSIONS"));

  auto t = transport(options.debug);
  if (!t) return kx::fail(t.error());

  ::sem_init(&shutdownRequested, 0, 0);
  setSignal(SIGTERM, requestShutdown);
  // Ctrl-C reaches the whole process group; Terraform answers it with Stop and lets work
  // finish, so a managed plug-in must survive it.
  setSignal(SIGINT, options.debug ? requestShutdown : SIG_IGN);

  Services services(provider);
  auto listening = listen(*t, services);
  if (!listening) return kx::fail(listening.error());
  auto& [addr, running] = *listening;
  auto cleanup = [&addr] {
    if (addr.network == "unix") ::unlink(addr.address.c_str());
    removeOnCrash("");
  };
  if (const std::string group = env("PLUGIN_UNIX_SOCKET_GROUP"); addr.network == "unix" && !group.empty()) {
    if (auto st = makeGroupWritable(addr.address, group); !st) {
      running.server->Shutdown();
      running.cq->Shutdown();
      cleanup();
      return st;
    }
  }

  std::thread events([&] { services.goPlugin.run(running.cq.get()); });
  writeAll(1, options.debug ? reattachInstructions(providerAddress, ::getpid(), addr)
                            : handshakeLine(version, addr, t->certBase64));

  waitForShutdown();
  services.goPlugin.finishOpenCalls();
  provider.stop();
  // As go-plugin: the reply to Shutdown is out; close every connection and call now.
  running.server->Shutdown(std::chrono::system_clock::now());
  running.cq->Shutdown();
  events.join();
  cleanup();
  return {};
}

}  // namespace plugin
