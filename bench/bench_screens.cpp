// The help viewer parses a topic on every topic button and every page past
// a topic's end; the longest topic of the shipped file must parse in well
// under a frame. The button grid's hit test runs on every click.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/files.h"
#include "screens/grid.h"
#include "screens/help.h"

static void BM_parse_help_topic(benchmark::State& state) {
  std::string bytes;
  platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp", &bytes);
  for (auto _ : state) {
    screens::help_text t = screens::parse_help_topic(bytes, 'V', 100, 54);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_parse_help_topic);

static void BM_grid_hit(benchmark::State& state) {
  screens::button_grid g{7, 3, 21, 48, 16, 16, 50, 290, 386, 338, 12};
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(screens::grid_hit(&g, 50 + (x % 340), 290 + (x % 50), 0));
    ++x;
  }
}
BENCHMARK(BM_grid_hit);

BENCHMARK_MAIN();
