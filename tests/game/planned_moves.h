// The moves of a roll planned with the engine in the test's own process and
// written as the drags a headless script replays on the board, so that a
// test knows what a whole-program visit will store.
#pragma once
#include <string>

#include "game/board_draw.h"
#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/rnd.h"

namespace gametest {

struct point {
  int x, y;
};
// Where a drag picks the top checker of a slot up, and where it drops one.
inline point press_point(int slot) {
  const game::slot_geom& g = game::layout().slot[slot];
  return {(g.left + g.right) / 2, g.base_y + 9 * g.direction - 1 - (g.direction < 0 ? 4 : 0)};
}
inline point drop_point(int slot) {
  const game::slot_geom& g = game::layout().slot[slot];
  return {(g.left + g.right) / 2, (g.top + g.bottom) / 2};
}

// The game program's own state steps of a headless game, done in the test's
// process: who the name panel chooses to begin, and the next player's roll
// with the dice the program's seeded generator gives.
inline void sim_choose_first() {
  int n = game::name_panel_steps(0);
  int pick = -1;
  for (int i = 0; i < n; ++i) pick = game::next_name_pick(pick);
  game::game_state& s = game::gs();
  s.other_player = static_cast<int16_t>(pick + 1);
  s.roller = static_cast<int16_t>(2 - pick);
  s.opening_pending = 0;
}

inline void sim_roll() {
  game::game_state& s = game::gs();
  s.roller = static_cast<int16_t>(s.roller % 2 + 1);
  s.other_player = static_cast<int16_t>(3 - s.roller);
  s.local_player = s.roller;
  s.own_bar = static_cast<int16_t>(s.roller + 25);
  s.own_tray = static_cast<int16_t>(s.roller + 23);
  s.other_bar = static_cast<int16_t>(s.other_player + 25);
  s.other_tray = static_cast<int16_t>(s.other_player + 23);
  int d0 = platform::random(6) + 1;
  int d1 = platform::random(6) + 1;
  game::start_roll(d0, d1);
  game::check_dice_usable(s.pos.doubles);
}

// Plays the roll in game::gs() for `seat` (in the caller's view) with the
// first legal moves found along its route until no die can be used or the
// game is won; returns the drags, each followed by `settle`.
inline std::string play_first_moves(int seat, const char* settle) {
  game::game_state& s = game::gs();
  std::string script;
  while (s.pos.moves_left > 0 && s.pos.winner == 0) {
    bool moved = false;
    for (int i = 0; i <= 24 && !moved; ++i) {
      int from = s.route[seat][i];
      if (s.pos.board[from].owner != seat || s.pos.board[from].count == 0) continue;
      for (int j = i + 1; j <= 25 && !moved; ++j) {
        int to = s.route[seat][j];
        if (!game::try_move(from, to)) continue;
        if (game::enforce_both_dice()) continue;
        point a = press_point(from), b = drop_point(to);
        script += "drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
                  std::to_string(b.y) + "\n" + settle;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return script;
}

}  // namespace gametest
