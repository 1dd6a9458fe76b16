// Scenes for bench/side_by_side.sh (not a Google Benchmark program):
//   scene_setup handoff DIR: a master file with one match in play, ALICE to
//     move, and the hand-off file "gamerec.tvx" a lobby writes in local mode
//     before it becomes tvxboard for that game; `tvxboard bbsmode` run in
//     DIR is then the board of a hand-off;
//   scene_setup master DIR GAMES: a master file of GAMES slots, all in use,
//     in matches of three games between 100 players, a quarter finished
//     (what `tvxdoor /x` and the rankings are timed on).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/door_config.h"
#include "game/handoff.h"
#include "platform/clock.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/host.h"
#include "service/master.h"
#include "service/status.h"

namespace {

void quiet(const char*) {}

bool handoff_scene(const std::string& dir) {
  if (!service::local_start(dir, "ALICE")) return false;
  service::set_trace(false);
  service::game_record& r = service::current_record();
  r = service::game_record{};
  r.status = service::ST_PLAY;
  r.player_count = 2;
  r.skill = 1;
  r.turn = 1;
  r.match_games = 1;
  r.group_first = 0;
  r.group_end = 1;
  r.forfeit_days = 10;
  r.turn_end_time[0] = r.turn_end_time[1] = platform::local_now();
  std::snprintf(r.seat_name[0], service::NAME_SIZE, "ALICE");
  std::snprintf(r.seat_name[1], service::NAME_SIZE, "BOB");
  service::write_record(0);
  service::close_master();
  service::close_share();
  game::handoff_record h = game::handoff_defaults();
  h.caller_seat = 1;
  h.list_number = 4;
  h.local_flag = 1;
  h.game_list[0] = 1;
  std::snprintf(h.master_dir, sizeof h.master_dir, "%s", dir.c_str());
  std::snprintf(h.caller_name, sizeof h.caller_name, "ALICE");
  return game::write_handoff(dir + game::HANDOFF_FILE, h);
}

bool master_scene(const std::string& dir, int games) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = static_cast<int16_t>(games);
  service::service_init(dir, cfg, "NOBODY", false);
  if (!service::open_master()) return false;
  int32_t now = platform::local_now();
  for (int s = 0; s < games; s++) {
    service::game_record r{};
    int first = s - s % 3, end = first + 3 < games ? first + 3 : games;
    int match = s / 3;
    r.status = static_cast<int8_t>(match % 4 == 0 ? service::ST_FINISHED : service::ST_PLAY);
    r.player_count = 2;
    r.skill = 1;
    r.turn = static_cast<uint8_t>(s % 2 + 1);
    r.points = static_cast<uint8_t>(s % 3 + 1);
    r.match_games = static_cast<uint8_t>(end - first);
    r.group_first = static_cast<int16_t>(first);
    r.group_end = static_cast<int16_t>(end);
    r.forfeit_days = 10;
    r.write_time = r.finish_time = now - (games - s) * 60;
    r.turn_end_time[0] = r.turn_end_time[1] = now;
    std::snprintf(r.seat_name[0], service::NAME_SIZE, "PLAYER %d", match % 100);
    std::snprintf(r.seat_name[1], service::NAME_SIZE, "PLAYER %d", (match * 7 + 3) % 100);
    if (!service::write_record_at(s, r)) return false;
  }
  service::close_master();
  service::close_share();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 2 ? argv[1] : "";
  if (!((mode == "handoff" && argc == 3) || (mode == "master" && argc == 4))) {
    std::fprintf(stderr, "usage: scene_setup handoff DIR | scene_setup master DIR GAMES\n");
    return 2;
  }
  std::string dir = argv[2];
  if (dir.back() != '/') dir += '/';
  service::service_hooks hooks{};
  hooks.print = quiet;
  service::set_hooks(hooks);
  if (mode == "handoff") return handoff_scene(dir) ? 0 : 1;
  int games = std::atoi(argv[3]);
  if (games < 1 || games > 2000) return 2;
  return master_scene(dir, games) ? 0 : 1;
}
