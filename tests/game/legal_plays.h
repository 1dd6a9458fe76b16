// Every complete play the board allows from a position and a roll, found by
// trying each pick-up and drop a player can make (the bar first, the move
// check, the use-both-dice rule) until the roll is finished. Positions are
// written from the mover's side as an oracle lists them: 25 counts per
// player, points 1..24 at 0..23 and the bar at 24 (borne-off checkers are
// the rest of 15). Shared by the rules tests and the oracle comparison tool.
#pragma once
#include <array>
#include <set>
#include <string>

#include "game/position.h"
#include "game/turn.h"
#include "game/state.h"
#include "tests/common/contexts.h"

namespace legal_plays {

using side = std::array<int, 25>;  // points 1..24 at 0..23, bar at 24
struct position {
  side mover{}, other{};
};

inline bool operator<(const position& a, const position& b) {
  return a.mover != b.mover ? a.mover < b.mover : a.other < b.other;
}
inline bool operator==(const position& a, const position& b) { return a.mover == b.mover && a.other == b.other; }

// Slot of `player`'s point p (1..24) or bar (25), from its own side.
inline int slot_of(int player, int p) { return game::gs().route[player][25 - p]; }

// Puts `pos` on the board with `mover` (1 or 2) to play d0-d1, as a roll does.
inline void set_up(const position& pos, int mover, int d0, int d1) {
  tvxtest::fresh_board();
  game::game_state& s = game::gs();
  for (auto& b : s.pos.board) b = {0, 0};
  int other = 3 - mover;
  auto place = [&](int player, const side& sd) {
    int on = 0;
    for (int i = 0; i < 25; ++i) {
      if (sd[i] == 0) continue;
      s.pos.board[slot_of(player, i + 1)] = {static_cast<int8_t>(sd[i]), static_cast<int8_t>(player)};
      on += sd[i];
    }
    int tray = s.route[player][25];
    s.pos.board[tray] = {static_cast<int8_t>(15 - on), static_cast<int8_t>(15 - on > 0 ? player : 0)};
  };
  place(mover, pos.mover);
  place(other, pos.other);
  s.opening_pending = 0;
  s.roller = static_cast<int16_t>(mover);
  s.other_player = static_cast<int16_t>(other);
  s.local_player = s.roller;
  s.own_bar = static_cast<int16_t>(mover + 25);
  s.own_tray = static_cast<int16_t>(mover + 23);
  s.other_bar = static_cast<int16_t>(other + 25);
  s.other_tray = static_cast<int16_t>(other + 23);
  game::start_roll(d0, d1);
  game::check_dice_usable(s.pos.doubles);
}

// The board as a position from the roller's side.
inline position read_back() {
  const game::game_state& s = game::gs();
  position pos;
  int mover = s.roller, other = 3 - mover;
  for (int p = 1; p <= 25; ++p) {
    const game::board_slot& m = s.pos.board[slot_of(mover, p)];
    const game::board_slot& o = s.pos.board[slot_of(other, p)];
    pos.mover[p - 1] = m.owner == mover ? m.count : 0;
    pos.other[p - 1] = o.owner == other ? o.count : 0;
  }
  return pos;
}

struct result {
  std::set<position> plays;
  int dead_ends = 0;  // dice left to play but no pick-up and drop accepted
};

namespace detail {
inline void search(result* r) {
  game::game_state& s = game::gs();
  if (s.pos.moves_left <= 0 || s.pos.winner != 0) {
    r->plays.insert(read_back());
    return;
  }
  const game::game_state here = s;
  bool moved = false;
  for (int from = 0; from < game::SLOT_COUNT; ++from) {
    // What the pick-up allows: the mover's own checkers, the bar first.
    if (here.pos.board[from].owner != here.roller || here.pos.board[from].count <= 0) continue;
    if (here.pos.board[here.own_bar].count > 0 && from != here.own_bar) continue;
    for (int to = 0; to < game::SLOT_COUNT; ++to) {
      s = here;
      s.pos.board[from].count--;
      game::move_check c = game::check_move(from, to);
      if (!c.legal) continue;
      game::play_move(from, to, c.die_slot, c.value);
      if (game::enforce_both_dice()) continue;
      moved = true;
      search(r);
    }
  }
  s = here;
  if (!moved) r->dead_ends++;
}
}  // namespace detail

// All plays from the roll set up by set_up (the game state is left as set up).
inline result all_plays() {
  result r;
  const game::game_state start = game::gs();
  detail::search(&r);
  game::gs() = start;
  return r;
}

// "m: 0 0 5 ... | o: ..." for messages.
inline std::string to_text(const position& p) {
  std::string t = "m:";
  for (int v : p.mover) t += " " + std::to_string(v);
  t += " | o:";
  for (int v : p.other) t += " " + std::to_string(v);
  return t;
}

}  // namespace legal_plays
