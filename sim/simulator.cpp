/*
 * Runs an HTTP or HTTPS server on a background thread, hands its requests to one Service, and lets
 * the owning program reach that Service directly. start() parses the address, binds, seeds and
 * waits for the server, so the caller gets either a running simulator or an error. Direct calls
 * that touch stored objects take the state mutex just as request handlers do, while token, fault
 * and log calls rely on the locks inside Service. stop() ends the server and joins its thread.
 */
#include <atomic>
#include <cstdio>
#include <thread>

#include "sim/object_store.h"
#include "sim/seed.h"
#include "sim/service.h"
#include "sim/sim.h"
#include "sim/tls.h"

namespace sim {

namespace {
// httplib keeps a worker on a connection for as long as it stays open, so this bounds how many
// connections are served at once.
constexpr std::size_t kWorkerThreads = 64;
// httplib's own queue of 5 overflows when clients open a connection per request at
// -parallelism 10, and each overflow costs the client a second's SYN retry.
constexpr int kListenQueue = 1024;
}  // namespace

// Members are destroyed in reverse order, so the server goes before the service its handlers point
// to. The thread must be joined by then, as destroying a joinable std::thread terminates the
// program.
struct Simulator::Impl {
  explicit Impl(const Options& o) : service(o) {}
  Service service;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::string certificatePEM;
  std::uint16_t port = 0;
  std::atomic<bool> stopped{false};
};

Simulator::Simulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Simulator::~Simulator() { stop(); }

kx::Result<std::unique_ptr<Simulator>> Simulator::start(Options options) {
  // Splits at the last colon, since an IPv6 host has its own: "[::1]:8080" gives "[::1]" and 8080,
  // and the brackets are then removed for binding.
  auto colon = options.listen.rfind(':');
  if (colon == std::string::npos) return kx::fail("listen address must be host:port, got " + options.listen);
  std::string host = options.listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = 0;
  try {
    // stoi throws on an empty or non-numeric port and on one too big for an int; the range check
    // below handles the rest.
    port = std::stoi(options.listen.substr(colon + 1));
  } catch (const std::exception&) {
    return kx::fail("invalid port in listen address " + options.listen);
  }
  if (port < 0 || port > 65535) return kx::fail("invalid port in listen address " + options.listen);

  if (!options.logFile.empty()) {
    // A trial open, because the Service constructor cannot report a failure. Append mode creates a
    // missing file and leaves existing content alone.
    std::FILE* f = std::fopen(options.logFile.c_str(), "a");
    if (f == nullptr) return kx::fail("cannot open the log file " + options.logFile);
    std::fclose(f);
  }
  auto impl = std::make_unique<Impl>(options);
  if (options.tls) {
    auto cert = makeSelfSigned();
    if (!cert) return kx::fail(cert.error());
    impl->server = std::make_unique<httplib::SSLServer>(cert->cert.get(), cert->key.get());
    impl->certificatePEM = cert->certificatePEM;
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl->server;
  if (!server.is_valid()) return kx::fail("the HTTP server could not be set up");
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Headers and body go out in separate writes; without this Nagle's algorithm stalls
  // every kept-alive answer behind the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  // Points into the heap-allocated Impl, so it stays valid when the unique_ptr is moved into the
  // Simulator at the end.
  Service* service = &impl->service;
  auto handler = [service](const httplib::Request& req, httplib::Response& res) {
    service->handle(req, res);
  };
  // Each pattern takes any path, which leaves routing and 404 or 405 answers to Service. httplib
  // passes HEAD requests to the Get handlers too.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  server.Options(".*", handler);

  socket_t listening = INVALID_SOCKET;
  // Setting this callback replaces httplib's default one, so the default is called here to keep
  // its options. It runs for each address tried, which leaves the socket that was finally bound in
  // listening.
  server.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // A second listen() on the bound socket only resizes its queue.
  if (bound <= 0 || ::listen(listening, kListenQueue) != 0)
    return kx::fail("cannot listen on " + options.listen);
  impl->port = static_cast<std::uint16_t>(bound);
  std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  impl->service.root =
      std::string(options.tls ? "https" : "http") + "://" + hostPart + ":" + std::to_string(bound) + "/";
  {
    // Seeding comes before the serving thread starts, so no request can see an empty state.
    // Clients that connect early wait in the listen queue.
    std::lock_guard lock(impl->service.state.mutex());
    if (auto st = impl->service.loadSeed(options.seedJSON ? *options.seedJSON : defaultSeed()); !st) {
      return kx::fail(st.error());
    }
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl->thread = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  // Returning earlier could let stop() run before the server is up, when it would have nothing to
  // stop. The ended flag keeps this loop from spinning forever if listening fails at once.
  while (!server.is_running()) {
    if (*ended) {
      // Needed before the return destroys impl together with its thread.
      impl->thread.join();
      return kx::fail("the HTTP server stopped before serving");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<Simulator>(new Simulator(std::move(impl)));
}

std::string Simulator::apiURL() const { return impl_->service.root; }
std::string Simulator::tokenURL() const { return impl_->service.root + "token/"; }
std::string Simulator::storageURL() const { return impl_->service.root; }
std::uint16_t Simulator::port() const { return impl_->port; }
std::string Simulator::certificatePEM() const { return impl_->certificatePEM; }

kx::Status Simulator::seed(std::string_view json) {
  std::lock_guard lock(impl_->service.state.mutex());
  return impl_->service.loadSeed(json);
}

std::optional<nlohmann::json> Simulator::object(std::string_view collection, std::string_view id) const {
  auto& s = impl_->service;
  std::lock_guard lock(s.state.mutex());
  // Transitions depend on the clock, so those due are applied here even if no request has come in.
  // The object is copied out while the lock is still held.
  s.state.settle(s.now());
  const Json* o = s.state.find(collection, id);
  if (o == nullptr) return std::nullopt;
  return *o;
}

std::vector<std::string> Simulator::listIds(std::string_view collection) const {
  auto& s = impl_->service;
  std::lock_guard lock(s.state.mutex());
  s.state.settle(s.now());
  return s.state.ids(collection);
}

kx::Status Simulator::putObject(std::string_view collection, nlohmann::json object) {
  if (!object.is_object() || !object.contains("id") || !object["id"].is_string()) {
    return kx::fail("an object needs a string \"id\"");
  }
  // Wraps the object as a one-entry seed, {"collection": [object]}, so it follows the same insert
  // and replace rules. seed() takes the state lock, so none is held here.
  return seed(Json{{std::string(collection), Json::array({std::move(object)})}}.dump());
}

void Simulator::setStateDelay(std::chrono::milliseconds delay) { impl_->service.setStateDelay(delay); }
void Simulator::setTokenExpiresIn(int seconds) { impl_->service.setTokenExpiresIn(seconds); }

kx::Result<std::string> Simulator::issueToken(std::string_view apiClientId) {
  auto& s = impl_->service;
  {
    // Only the lookup needs the state lock; issue() works on the token store, which has its own.
    // The principal has no scopes, which serveApi treats as unrestricted.
    std::lock_guard lock(s.state.mutex());
    if (s.state.find("api_clients", apiClientId) == nullptr) {
      return kx::fail("no API client " + std::string(apiClientId));
    }
  }
  Json answer = s.issue(Principal{Principal::Kind::ApiClient, std::string(apiClientId), "", {}});
  return answer["access_token"].get<std::string>();
}

void Simulator::revokeTokens() { impl_->service.tokens.clear(); }
std::vector<std::string> Simulator::issuedTokens() const { return impl_->service.tokens.issued(); }

kx::Status Simulator::putStorageObject(std::string_view account, std::string_view container,
                                       std::string_view name, std::string_view content) {
  auto& s = impl_->service;
  std::lock_guard lock(s.state.mutex());
  if (!storeObject(s.state, account, container, name, content, "application/octet-stream", s.now())) {
    return kx::fail("no container " + std::string(container) + " in " + std::string(account));
  }
  return {};
}

kx::Status Simulator::addFault(FaultRule rule) { return impl_->service.addFault(std::move(rule)); }
void Simulator::clearFaults() { impl_->service.clearFaults(); }
std::vector<LoggedRequest> Simulator::requests() const { return impl_->service.requests(); }
void Simulator::clearRequests() { impl_->service.clearRequests(); }

void Simulator::stop() {
  // The exchange lets only the first call through, so the destructor can follow an explicit
  // stop(). impl_ is kept, so the log and objects can still be read afterwards.
  if (!impl_ || impl_->stopped.exchange(true)) return;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace sim
