// The game service's costs: one request and reply through the local
// exchange, the status list of 2000 slots, and the whole-file passes over
// a 2000-game master file (the start-of-visit purge and a rankings rebuild).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/link.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "service/service.h"

namespace {

void quiet(const char*) {}

// A 2000-slot master file full of finished Expert games between 100 players.
std::string prepare() {
  static std::string dir;
  if (!dir.empty()) return dir;
  char tmpl[] = "/tmp/tvx_bench_service_XXXXXX";
  dir = std::string(mkdtemp(tmpl)) + "/";
  std::atexit([] {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fputs("could not remove the bench directory\n", stderr);
  });
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = 2000;
  service::service_hooks hooks{};
  hooks.print = quiet;
  service::set_hooks(hooks);
  service::service_init(dir, cfg, "PLAYER 1", false);
  service::open_master();
  int32_t now = platform::local_now();
  for (int s = 0; s < 2000; s++) {
    service::game_record r{};
    r.status = s % 4 == 0 ? 5 : 1;
    r.player_count = 2;
    r.skill = 1;
    r.turn = static_cast<uint8_t>(s % 2 + 1);
    r.points = static_cast<uint8_t>(s % 7 + 1);
    r.forfeit_days = 10;
    r.write_time = r.finish_time = now;
    r.turn_end_time[0] = r.turn_end_time[1] = now;
    std::snprintf(r.seat_name[0], service::NAME_SIZE, "PLAYER %d", s % 100);
    std::snprintf(r.seat_name[1], service::NAME_SIZE, "PLAYER %d", (s * 7 + 3) % 100);
    service::write_record_at(s, r);
  }
  service::close_master();
  lnk::set_mode(lnk::LINK_LOCAL);
  lnk::set_local_dispatcher(service::dispatch_one);
  return dir;
}

void start_visit() {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = 2000;
  service::service_init(prepare(), cfg, "PLAYER 1", false);
  service::open_master();
  service::start_of_visit_purge();
}

void BM_LocalRequestReply(benchmark::State& state) {
  start_visit();
  uint8_t buf[lnk::REPLY_BUF];
  for (auto _ : state) {
    lnk::send_frame(nullptr, 1, 0, lnk::SendMinsLeft);
    benchmark::DoNotOptimize(lnk::receive_frame(buf, lnk::SendMinsLeft));
  }
}
BENCHMARK(BM_LocalRequestReply);

void BM_SendStatus2000(benchmark::State& state) {
  start_visit();
  uint8_t buf[lnk::REPLY_BUF];
  for (auto _ : state) {
    lnk::send_frame(nullptr, 1, 0, lnk::SendStatus);
    benchmark::DoNotOptimize(lnk::receive_frame(buf, lnk::SendStatus));
  }
}
BENCHMARK(BM_SendStatus2000);

void BM_StartOfVisitPurge2000(benchmark::State& state) {
  start_visit();
  for (auto _ : state) {
    service::open_master();
    service::start_of_visit_purge();
  }
}
BENCHMARK(BM_StartOfVisitPurge2000)->Unit(benchmark::kMillisecond);

void BM_RankingsRebuild2000(benchmark::State& state) {
  start_visit();
  for (auto _ : state) service::write_rankings();
}
BENCHMARK(BM_RankingsRebuild2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
