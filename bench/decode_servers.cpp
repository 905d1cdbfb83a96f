// Decoding a list of 1,000 realistic server records, as a servers listing answers.
// Reports records per second and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "api/record_codec.h"
#include "api/servers.h"
#include "tests/api/decode_fixtures.h"

namespace {

// Builds a JSON array of n copies of the fixture record, giving each copy its own id.
std::string serverList(int n) {
  std::string body = "[";
  std::string one(fixtures::kServer);
  for (int i = 0; i < n; ++i) {
    if (i) body += ",";
    std::string item = one;
    std::string id = "srv-" + std::to_string(10000 + i);
    // Replaces every occurrence of the fixture's id, wherever in the record it stands. The new id
    // has nine characters as well (srv-10000 for i = 0), so each record keeps its length.
    for (std::size_t at = item.find("srv-lv426"); at != std::string::npos; at = item.find("srv-lv426", at))
      item.replace(at, 9, id);
    body += item;
  }
  return body + "]";
}

double peakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_DecodeServers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string body = serverList(n);
  for (auto _ : state) {
    auto servers = api::decodeJSON<std::vector<api::Server>>(body, api::DecodeMode::Lenient);
    // The count is compared as well, so an answer with records missing fails the benchmark instead
    // of looking fast.
    if (!servers || servers->size() != static_cast<std::size_t>(n)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(servers->data());
  }
  // One iteration decodes n records, so the rate is in records, not in lists.
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  // The peak covers the whole process, including the building of body.
  state.counters["peak_rss_MB"] = peakRssMB();
  state.counters["body_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}

BENCHMARK(BM_DecodeServers)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
