// What the whole-program tests of the door turn share: a scratch game
// directory with a copy of tvxboard and a stand-in tvxterm, the service run in
// this process on it to build matches and read back what a visit stored, the
// clicks of the board's buttons and answer boxes, and a first turn planned in
// this process so that its dice and moves are known.
#pragma once
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/client_config.h"
#include "game/board_draw.h"
#include "game/handoff.h"
#include "game/position.h"
#include "game/position_block.h"
#include "game/state.h"
#include "link/link.h"
#include "link/requests.h"
#include "platform/rnd.h"
#include "planned_moves.h"
#include "program_run.h"
#include "../link/stub_door.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "tests/link/local_requests.h"
#include "tests/common/contexts.h"
#include "tests/common/test_files.h"

namespace doorturn_test {

namespace fs = std::filesystem;
using gametest::run_result;

// The program is started with TVX_SEED=SEED so its dice can be foreseen.
inline constexpr int SEED = 4321;

// The scratch game directory: the service's files, the settings, the
// hand-off file, the program copy and the stand-in tvxterm. `prefix` keeps
// the directories of different test programs apart.
struct door_dir {
  tvxtest::temp_dir temp;  // kept with TVX_KEEP_TEST_DIRS
  fs::path dir{temp.path};
  int runs = 0;
  explicit door_dir(const char* name, const char* prefix = "tvx_doorturn_") : temp(prefix + std::string(name)) {
    fs::copy_file(fs::path(TVX_BIN_DIR) / "tvxboard", dir / "tvxboard");
    gametest::write_all(dir / "tvxterm", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/tvxterm_args.txt\"\n");
    fs::permissions(dir / "tvxterm", fs::perms::owner_all);
    config::client_config c = config::client_defaults(config::CLIENT_BOARD, dir.c_str());
    c.view_speed = c.view_speed_copy = 0;  // Full Out: one dice frame, two random numbers a roll
    gametest::write_all(gametest::settings_file(dir, "TVXBOARD.CFG"), config::encode_client_config(c));
  }
  ~door_dir() {
    if (!std::getenv("TVX_KEEP_TEST_DIRS")) fs::remove_all(dir);
  }
  door_dir(const door_dir&) = delete;
  door_dir& operator=(const door_dir&) = delete;
  std::string home() const { return dir.string() + "/"; }

  // Runs the scratch copy of tvxboard, or `program` when given (a full path).
  run_result run(const std::string& script, const std::vector<std::string>& args = {"bbsmode"},
                 const std::string& program = "") {
    // Each run's script and errors stay beside the snapshots (TVX_KEEP_TEST_DIRS).
    ++runs;
    gametest::write_all(dir / ("script" + std::to_string(runs) + ".txt"), script);
    std::string prog = program.empty() ? (dir / "tvxboard").string() : program;
    std::vector<std::pair<std::string, std::string>> env = {{"TVX_SEED", std::to_string(SEED)}};
    // A port no test names is a refused loopback connection, so nothing is
    // ever sent to a serial device of the machine running the tests.
    for (int n = 1; n <= 4; n++) {
      std::string var = "TVX_COM" + std::to_string(n);
      if (!std::getenv(var.c_str())) env.push_back({var, "tcp:127.0.0.1:1"});
    }
    return gametest::run_headless(dir, prog, args, script, env);
  }
};

// ---- the service, in this process, on the scratch directory ----

inline void local(const door_dir& d, const char* caller) {
  service::close_master();
  service::close_share();
  ASSERT_TRUE(service::local_start(d.home(), caller));
  service::set_trace(false);  // the trace is the program's to print, not this process's
}

inline void done() {
  service::close_master();
  service::close_share();
}

using linktest::send_slot;

// `creator` asks for a match of `games` games and `joiner` takes the other
// seat. Returns the match's first slot; the service stays open as `joiner`.
inline int new_match(const door_dir& d, const char* creator, const char* joiner, int games) {
  local(d, creator);
  uint8_t req[22] = {};
  req[3] = static_cast<uint8_t>(games);  // games per match
  req[9] = 5;                            // forfeit days
  lnk::send_frame(lnk::SendingNew, req, sizeof req);
  uint8_t byte = 0;
  lnk::receive_link_byte(&byte);
  int slot = byte - 1;
  local(d, joiner);
  linktest::join_placed_game(slot);
  return slot;
}

// A one-game match of ALICE (seat 1) and BOB (seat 2) in slot 0, started;
// returns the seat to move (`first_seat` when given, else as the service drew it).
inline int start_match(const door_dir& d, int first_seat = 0) {
  EXPECT_EQ(new_match(d, "ALICE", "BOB", 1), 0);
  EXPECT_TRUE(service::read_record(0));
  if (first_seat) {
    service::current_record().turn = static_cast<uint8_t>(first_seat);
    service::write_record(0);
  }
  int turn = service::current_record().turn;
  done();
  return turn;
}

inline service::game_record stored(const door_dir& d, int slot = 0) {
  local(d, "NOBODY");
  EXPECT_TRUE(service::read_record(slot));
  service::game_record r = service::current_record();
  done();
  return r;
}

inline void store_record(const door_dir& d, int slot, const service::game_record& r) {
  local(d, "NOBODY");
  service::current_record() = r;
  service::write_record(slot);
  done();
}

inline game::game_state block_of(const service::game_record& r) {
  game::game_state s{};
  EXPECT_EQ(game::unpack_position(r.game_data, service::GAME_DATA_SIZE, &s), game::BLOCK_OK);
  return s;
}

// A new game's state with no checker on the board, for a test to set up.
inline game::game_state empty_board() {
  tvxtest::fresh_board();
  game::game_state s = game::gs();
  std::memset(s.pos.board, 0, sizeof s.pos.board);
  return s;
}

// Stores `block` as the position of the game in `slot`, the rest of its record kept.
inline void store_position(const door_dir& d, int slot, const game::game_state& block) {
  service::game_record rec = stored(d, slot);
  game::pack_position(block, rec.game_data);
  store_record(d, slot, rec);
}

// A local hand-off file for `caller` in `seat` on the games of `games` (1-based).
inline void write_handoff_for(const door_dir& d, const char* caller, int seat, const std::vector<int16_t>& games) {
  game::handoff_record h = game::handoff_defaults();
  h.caller_seat = static_cast<int16_t>(seat);
  h.list_number = 4;
  h.local_flag = 1;
  for (size_t i = 0; i < games.size() && i < game::HANDOFF_GAMES; ++i) h.game_list[i] = games[i];
  std::snprintf(h.master_dir, sizeof h.master_dir, "%s", d.home().c_str());
  std::snprintf(h.caller_name, sizeof h.caller_name, "%s", caller);
  ASSERT_TRUE(game::write_handoff((d.dir / game::HANDOFF_FILE).string(), h));
}

// ---- the door's end of a line ----

// A stand-in door over a pseudo-terminal, named to the program by TVX_COM1
// (the hand-off's COM1), serving the scratch directory for `caller`.
struct line_door {
  pid_t pid = -1;
  int slave = -1;  // held open here so the line stays up until stop_line_door
};

inline bool start_line_door(line_door* l, const door_dir& d, const char* caller,
                            const service::service_hooks* hooks = nullptr) {
  int master = -1;
  char name[128];
  if (openpty(&master, &l->slave, name, nullptr, nullptr) != 0) return false;
  l->pid = fork();
  if (l->pid < 0) {
    close(master);
    close(l->slave);
    l->slave = -1;
    return false;
  }
  if (l->pid == 0) {
    close(l->slave);
    alarm(120);  // never outlive a broken test
    // The door rolls: from the board's seed, so the planned turn's dice are its.
    setenv("TVX_DICE_SEED", std::to_string(SEED).c_str(), 1);
    stubdoor::serve(master, d.home(), caller, hooks);
  }
  close(master);
  setenv("TVX_COM1", name, 1);
  return true;
}

inline void stop_line_door(line_door* l) {
  unsetenv("TVX_COM1");
  kill(l->pid, SIGTERM);
  int st = 0;
  waitpid(l->pid, &st, 0);
  close(l->slave);
}

// ---- clicks and snapshots ----

inline const char* const SETTLE = "wait 10\nwait 10\nwait 10\nwait 10\n";
inline std::string click(int x, int y) {
  return "click " + std::to_string(x) + " " + std::to_string(y) + "\n" + SETTLE;
}
// A command cell of the button bar.
inline std::string command(int cell) { return click(568, 10 + 20 * cell); }

// The answer boxes of the message panel (3-434 x 236-346): the question cell
// is centred at row x 8 pixels, its answers 15 pixels below it.
inline std::string yes_click(const char* question, int row) {
  int tw = 8 * static_cast<int>(std::strlen(question));
  int left = 3 + (432 - tw) / 2, cw = tw / 2 + 4;
  return click(left + cw + cw / 2, 236 + row * 8 + 15 + 7);
}
inline std::string no_click(const char* question, int row) {
  int tw = 8 * static_cast<int>(std::strlen(question));
  int left = 3 + (432 - tw) / 2, cw = tw / 2 + 4;
  return click(left + cw / 2, 236 + row * 8 + 15 + 7);
}
inline std::string ok_click(int row) { return click(3 + 216, 236 + row * 8 + 15 + 7); }

// Count of pixels of one colour inside a rectangle of a snapshot; -1 when it cannot be read.
inline int colour_pixels(const fs::path& file, int colour, int l, int t, int r, int b) {
  gametest::snapshot snap;
  if (!snap.load(file)) return -1;
  return snap.count(l, t, r, b, colour);
}
// The same for the snapshot `snap` of the scratch directory.
inline int pixels(const door_dir& d, const char* snap, int colour, int l, int t, int r, int b) {
  return colour_pixels(d.dir / (std::string(snap) + ".png"), colour, l, t, r, b);
}

// ---- a first turn planned in this process, to know its dice and moves ----

// The script of the turn (Roll Dice, then drags), the position after it in the
// stored orientation (seat 1's side), and the dice rolled.
struct planned_turn {
  std::string script;
  game::game_state stored_view;
  uint8_t dice[2];
};

// Seat `seat` rolls (the program seeds with SEED at start-up and again when
// the local service starts; `rolls_before` rolls of the run came first) and
// plays the first legal moves found, from the start or from the board and
// cube of `from`.
inline planned_turn plan_turn(int seat, const game::game_state* from = nullptr, int rolls_before = 0) {
  using namespace game;
  planned_turn t;
  layout_board();
  set_slot_changed_hook(nullptr);
  tvxtest::fresh_board();
  game_state& s = gs();
  if (from) {
    std::memcpy(s.pos.board, from->pos.board, sizeof s.pos.board);
    s.pos.cube_value = from->pos.cube_value;
  }
  s.bbs_mode = 1;
  s.opening_pending = 0;
  s.local_player = static_cast<int16_t>(seat);
  if (seat == 2) mirror_position(&s, nullptr);
  platform::srand_state(SEED);
  for (int k = 0; k < 2 * rolls_before; ++k) platform::random(6);
  s.roller = static_cast<int16_t>(seat);
  s.other_player = static_cast<int16_t>(3 - seat);
  int d0 = platform::random(6) + 1, d1 = platform::random(6) + 1;
  start_roll(d0, d1);
  check_dice_usable(s.pos.doubles);
  t.dice[0] = static_cast<uint8_t>(d0);
  t.dice[1] = static_cast<uint8_t>(d1);
  t.script = command(CMD_ROLL_DICE);
  t.script += gametest::play_first_moves(seat, SETTLE);
  s.pos.last_move_count = s.moves_made;
  if (seat == 2) mirror_position(&s, nullptr);
  t.stored_view = s;
  return t;
}

}  // namespace doorturn_test
