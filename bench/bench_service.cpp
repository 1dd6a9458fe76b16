// The game service's costs: one request and reply through the local
// exchange, the status list of 2000 slots, and the whole-file passes over
// a 2000-game master file (the start-of-visit purge, the rankings and the
// ratings, and a rankings rebuild with its files),
// the purge at 200 games, and the floor both purges are held against: one
// plain read of the same master file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "service/ratings.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"

namespace {

void quiet(const char*) {}

// A master file of `games` slots full of Expert games between 100 players,
// a quarter of them finished.
std::string prepare(int games = 2000) {
  static std::string dirs[2];
  std::string& dir = dirs[games == 2000 ? 0 : 1];
  if (!dir.empty()) return dir;
  char tmpl[] = "/tmp/tvx_bench_service_XXXXXX";
  dir = std::string(mkdtemp(tmpl)) + "/";
  static bool cleanup = false;
  if (!cleanup) {
    cleanup = true;
    std::atexit([] {
      for (const std::string& d : dirs) {
        if (d.empty()) continue;
        std::string cmd = "rm -rf '" + d + "'";
        if (std::system(cmd.c_str()) != 0) std::fputs("could not remove the bench directory\n", stderr);
      }
    });
  }
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = games;
  service::service_hooks hooks{};
  hooks.print = quiet;
  service::set_hooks(hooks);
  service::service_init(dir, cfg, "PLAYER 1", false);
  service::open_master();
  int32_t now = platform::local_now();
  for (int s = 0; s < games; s++) {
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

void start_visit(int games = 2000) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = games;
  service::service_init(prepare(games), cfg, "PLAYER 1", false);
  service::open_master();
  service::start_of_visit_purge();
}

void BM_LocalRequestReply(benchmark::State& state) {
  start_visit();
  uint8_t buf[lnk::REPLY_BUF];
  for (auto _ : state) {
    lnk::send_frame(lnk::SendMinsLeft, nullptr, 0);
    benchmark::DoNotOptimize(lnk::receive_frame(buf, lnk::SendMinsLeft));
  }
}
BENCHMARK(BM_LocalRequestReply);

void BM_SendStatus2000(benchmark::State& state) {
  start_visit();
  uint8_t buf[lnk::REPLY_BUF];
  for (auto _ : state) {
    lnk::send_frame(lnk::SendStatus, nullptr, 0);
    benchmark::DoNotOptimize(lnk::receive_frame(buf, lnk::SendStatus));
  }
}
BENCHMARK(BM_SendStatus2000);

void purge(benchmark::State& state, int games) {
  start_visit(games);
  for (auto _ : state) {
    service::open_master();
    service::start_of_visit_purge();
  }
}
void BM_StartOfVisitPurge200(benchmark::State& state) { purge(state, 200); }
BENCHMARK(BM_StartOfVisitPurge200)->Unit(benchmark::kMicrosecond);
void BM_StartOfVisitPurge2000(benchmark::State& state) { purge(state, 2000); }
BENCHMARK(BM_StartOfVisitPurge2000)->Unit(benchmark::kMicrosecond);

// The floor: open, one read of the whole master file, close.
void read_once(benchmark::State& state, int games) {
  std::string path = prepare(games) + "master.tvx";
  std::vector<char> buf(static_cast<size_t>(games) * 300 + 64);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(read(fd, buf.data(), buf.size()));
    close(fd);
  }
}
void BM_ReadMasterOnce200(benchmark::State& state) { read_once(state, 200); }
BENCHMARK(BM_ReadMasterOnce200)->Unit(benchmark::kMicrosecond);
void BM_ReadMasterOnce2000(benchmark::State& state) { read_once(state, 2000); }
BENCHMARK(BM_ReadMasterOnce2000)->Unit(benchmark::kMicrosecond);

// The rankings' and the ratings' CPU over 2000 games, one read of the file
// each and nothing written: what BM_ReadMasterOnce2000 is the floor of.
void BM_RankingsText2000(benchmark::State& state) {
  start_visit();
  for (auto _ : state) benchmark::DoNotOptimize(service::rankings_text(false));
}
BENCHMARK(BM_RankingsText2000)->Unit(benchmark::kMicrosecond);

void BM_RatingsFromGames2000(benchmark::State& state) {
  start_visit();
  for (auto _ : state) benchmark::DoNotOptimize(service::ratings_from_games());
}
BENCHMARK(BM_RatingsFromGames2000)->Unit(benchmark::kMicrosecond);

void BM_RankingsRebuild2000(benchmark::State& state) {
  start_visit();
  for (auto _ : state) service::write_rankings();
}
BENCHMARK(BM_RankingsRebuild2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
