// Moves and plays: the single checker move a die allows, making a move and
// what it did, and the legal plays of a roll by standard backgammon: the
// bar first, as many dice as can be played, and when only one of two
// different dice can be played, the larger one whenever it can be.
#pragma once
#include <vector>

#include "rules/position.h"

namespace rules {

// The player may bear off: no checker before the home board.
bool bear_off_allowed(const slot* b, int player);
// The slot a checker of `player` on `from` reaches with die `die`, or -1
// when that move is not allowed (not the player's checker, another checker
// still on the bar, a blocked point, bearing off before all are home, a
// larger die from a checker that is not the rearmost).
int move_target(const slot* b, int player, int from, int die);

// What a move did.
struct move_result {
  bool hit = false;      // an opposing blot went to its bar
  int hit_bar = 0;       // that bar's slot, 0 for no hit
  bool all_off = false;  // the mover's fifteenth checker is on the tray
};
// Moves one checker of `player` from `from` to `to` (a move_target, or a
// move the caller checked); a blot on `to` goes to its owner's bar.
move_result apply_move(slot* b, int player, int from, int to);

struct move {
  int8_t from, to, die;
};
struct play {
  int count = 0;  // moves made: 0 when the roll cannot be played at all
  move moves[4] = {};
  slot after[SLOT_COUNT] = {};
};
// Every legal play of the roll d0-d1 by `player` (each order of the moves
// that leads there is listed, so a play can be followed move by move).
std::vector<play> legal_plays(const slot* b, int player, int d0, int d1);
// The board `after` is what a legal play of the roll leaves.
bool legal_result(const slot* b, int player, int d0, int d1, const slot* after);
// The moves made so far (from, to) are the start of some legal play; sets
// *remaining to the most moves still to make after them.
bool legal_start(const std::vector<play>& plays, const move* made, int n, int* remaining);
// The player holds every point of the home board with two or more and the
// opponent has a checker on the bar: the opponent cannot enter.
bool shuts_out(const slot* b, int player);

}  // namespace rules
