// The settings readers: tvxdoor decodes TVXDOOR.CFG at every start and
// tvxboard TVXBOARD.CFG; both must stay negligible beside the start-up.
#include <benchmark/benchmark.h>

#include "config/client_config.h"
#include "config/door_config.h"

// Both benchmarks encode a set of defaults once, outside the timed loop, then decode those same
// bytes on every pass, so encoding never counts in the result.
static void BM_decode_client_config(benchmark::State& state) {
  const std::string bytes = config::encode_client_config(config::client_defaults(config::CLIENT_SETUP, "/opt/tvx"));
  for (auto _ : state) {
    // Rebuilt on every pass so that no decode starts from the previous one's result; the time
    // reported therefore includes building these defaults.
    config::client_config c = config::client_defaults(config::CLIENT_BOARD, "/opt/tvx");
    benchmark::DoNotOptimize(config::decode_client_config(bytes, &c));
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_decode_client_config);

static void BM_decode_door_config(benchmark::State& state) {
  const std::string bytes = config::encode_door_config(config::door_defaults(config::DOOR_SETUP));
  for (auto _ : state) {
    config::door_config d = config::door_defaults(config::DOOR_SERVICE);
    benchmark::DoNotOptimize(config::decode_door_config(bytes, &d, nullptr));
    // Makes the decoded struct count as used, so the compiler can't drop the writes to it as dead.
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_decode_door_config);

BENCHMARK_MAIN();
