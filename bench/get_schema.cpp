// What GetSchema costs the plug-in: the first answer (built from the provider's schemas)
// and every later one, each as the service hands it to gRPC and serialised as gRPC sends it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "kestrane/provider.h"
#include "plugin/provider_service.h"
#include "tf/provider_server.h"

namespace {

struct Served {
  std::unique_ptr<tf::ProviderServer> provider = tf::newProviderServer(kestrane::provider());
  plugin::ProviderService service{*provider};
};

void answer(plugin::ProviderService& service, benchmark::State& state) {
  tfplugin5::GetProviderSchema::Request req;
  tfplugin5::GetProviderSchema::Response resp;
  if (!service.GetSchema(nullptr, &req, &resp).ok()) state.SkipWithError("GetSchema failed");
  std::string wire = resp.SerializeAsString();
  benchmark::DoNotOptimize(wire);
  state.counters["bytes"] = static_cast<double>(wire.size());
}

// A fresh provider each time: what the first call of every plug-in process pays.
void BM_FirstGetSchema(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Served s;
    state.ResumeTiming();
    answer(s.service, state);
  }
}
BENCHMARK(BM_FirstGetSchema)->Unit(benchmark::kMicrosecond);

void BM_LaterGetSchema(benchmark::State& state) {
  Served s;
  answer(s.service, state);
  for (auto _ : state) answer(s.service, state);
}
BENCHMARK(BM_LaterGetSchema)->Unit(benchmark::kMicrosecond);

// Building the provider's definition and schemas, which happens before the handshake line.
void BM_BuildProvider(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tf::newProviderServer(kestrane::provider()));
}
BENCHMARK(BM_BuildProvider)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
