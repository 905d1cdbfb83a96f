// Requests per second the simulator answers with 8 concurrent clients: a GET of a
// 100-server list, and config-map creation.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "sim/sim.h"

namespace {

struct Shared {
  std::unique_ptr<sim::Simulator> sim;
  std::string token;
};

// The benchmark threads get here together. call_once lets one of them start and fill the simulator
// while the others wait, so none sends a request before the 100 servers exist. Both benchmarks use
// this one instance, and created config maps stay in it.
Shared& shared() {
  static Shared s;
  static std::once_flag once;
  std::call_once(once, [] {
    // A failed set-up ends the process, as no figure would mean anything without the simulator.
    auto started = sim::Simulator::start({});
    if (!started) std::abort();
    s.sim = std::move(*started);
    s.token = *s.sim->issueToken("cli-dw8vk");
    httplib::Client http("127.0.0.1", s.sim->port());
    httplib::Headers auth{{"Authorization", "Bearer " + s.token}};
    nlohmann::json body{{"image", "img-3ikco"}, {"server_type", "typ-zx45f"}, {"zone", "zon-remk1"}};
    for (int i = 0; i < 100; ++i) {
      body["name"] = "bench-" + std::to_string(i);
      auto r = http.Post("/1.0/servers", auth, body.dump(), "application/json");
      if (!r || r->status / 100 != 2) std::abort();
    }
  });
  return s;
}

void run(benchmark::State& state, const std::string& method, const std::string& path,
         const std::string& body) {
  Shared& s = shared();
  // Every benchmark thread runs this function and so has its own client and connection. Keep-alive
  // avoids a new TCP connection per request, and no-delay keeps small writes from being held back.
  httplib::Client http("127.0.0.1", s.sim->port());
  http.set_keep_alive(true);
  http.set_tcp_nodelay(true);
  httplib::Headers auth{{"Authorization", "Bearer " + s.token}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = method == "GET" ? http.Get(path, auth) : http.Post(path, auth, body, "application/json");
    // An empty result is a transport failure; otherwise the integer division accepts any 2xx
    // status, as 201 / 100 is 2.
    if (!r || r->status / 100 != 2) {
      state.SkipWithError("request failed");
      break;
    }
    bytes += r->body.size();
  }
  // kIsRate divides the summed count by the elapsed time, which UseRealTime makes wall time.
  state.counters["req/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ListServers(benchmark::State& state) { run(state, "GET", "/1.0/servers", ""); }
void BM_CreateConfigMap(benchmark::State& state) {
  run(state, "POST", "/1.0/config_maps", R"({"name":"bench","data":{"k":"v","n":1}})");
}

BENCHMARK(BM_ListServers)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CreateConfigMap)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
