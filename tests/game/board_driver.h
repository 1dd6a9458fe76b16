// Whole games of tvxboard played headless: a scratch directory to run the
// program in, the clicks of its command bar, and the same game played in the
// test's own process (seeded alike) so that the script knows the dice and
// writes the drags of moves the rules accept.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "game/board_draw.h"
#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "planned_moves.h"
#include "platform/rnd.h"
#include "program_run.h"
#include "tests/common/contexts.h"
#include "tests/common/test_files.h"

namespace gametest {

namespace fs = std::filesystem;

// TVX_TEST_SEED replays the scripted games with other dice.
inline const int SEED = std::getenv("TVX_TEST_SEED") ? std::atoi(std::getenv("TVX_TEST_SEED")) : 1234;

// A scratch directory per test; TVX_KEEP_TEST_DIRS keeps it (and its
// snapshots) for a look.
struct board_dir {
  tvxtest::temp_dir temp;  // kept with TVX_KEEP_TEST_DIRS
  fs::path dir{temp.path};
  explicit board_dir(const std::string& name) : temp("tvx_game_" + name) {}

  run_result run(const std::string& script, const std::vector<std::string>& args = {}, int seed = SEED) {
    return run_headless(dir, std::string(TVX_BIN_DIR) + "/tvxboard", args, script,
                        {{"TVX_SEED", std::to_string(seed)}, {"TVX_SOUNDLOG", (dir / "sound.log").string()}});
  }
};

inline config::client_config start_config() {
  config::client_config c = config::client_defaults(config::CLIENT_BOARD, TVX_BIN_DIR);
  c.view_speed = c.view_speed_copy = 0;  // Full Out: one dice frame, so two random numbers a roll
  return c;
}

// The main loop polls input up to three times a pass, so a snapshot or a key
// that follows input discarding gets a few empty polls in front of it.
inline const char* SETTLE = "wait 10\nwait 10\nwait 10\nwait 10\n";
inline std::string snap(const std::string& name) { return std::string(SETTLE) + "snap " + name + "\n"; }

// Each click or drag is followed by empty polls, as a person's next input
// comes after the screen has changed.
inline std::string click(int x, int y) {
  return "click " + std::to_string(x) + " " + std::to_string(y) + "\n" + SETTLE;
}
inline const std::string ROLL_CLICK = click(568, 30);
inline const std::string DOUBLE_CLICK = click(568, 70);
inline const std::string RESIGN_CLICK = click(568, 90);
inline const std::string NEW_GAME_CLICK = click(568, 110);
inline const std::string QUIT_CLICK = click(568, 130);
inline const std::string MORE_CLICK = click(568, 190);
inline const std::string YES_CLICK = click(285, 300);  // the default answer of a row-5 question

struct sim_game {
  std::string script;
  // With snap_first_bar: the first time a checker sits on a bar, which bar
  // and how many, snapped as "bar".
  bool snap_first_bar = false;
  int bar_slot = -1, bar_count = 0;

  explicit sim_game(int seed = SEED) {
    game::layout_board();
    game::set_slot_changed_hook(nullptr);
    tvxtest::fresh_board();
    game::client_cfg() = start_config();
    platform::srand_state(seed);
  }

  void choose_first() {
    script += ROLL_CLICK;
    sim_choose_first();
  }

  void roll() {
    script += ROLL_CLICK;
    sim_roll();
  }

  void drag(int from, int to) {
    point a = press_point(from), b = drop_point(to);
    script += "drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
              std::to_string(b.y) + "\n" + SETTLE;
  }

  // One move the rules accept and the both-dice rule keeps; false when none.
  bool one_move() {
    game::game_state& s = game::gs();
    int p = s.roller;
    for (int i = 0; i <= 24; ++i) {
      int from = s.route[p][i];
      if (s.pos.board[from].owner != p || s.pos.board[from].count == 0) continue;
      for (int j = i + 1; j <= 25; ++j) {
        int to = s.route[p][j];
        if (!game::try_move(from, to)) continue;
        if (game::enforce_both_dice()) continue;  // taken back
        drag(from, to);
        if (snap_first_bar)
          for (int bar : {game::BAR_1, game::BAR_2})
            if (bar_slot < 0 && s.pos.board[bar].count > 0) {
              bar_slot = bar;
              bar_count = s.pos.board[bar].count;
              script += snap("bar");
            }
        return true;
      }
    }
    return false;
  }

  void play_roll() {
    while (game::gs().pos.moves_left > 0 && game::gs().pos.winner == 0)
      if (!one_move()) break;
  }
};

}  // namespace gametest
