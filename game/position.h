// The rules engine: routes around the board, the starting position, the test
// of one checker move against the dice still to play, the playability test
// that sets unplayable dice aside, the use-both-dice rule, taking a move back
// and the pip count, on the board as the player sees it (seat 2's view is
// mirrored). Which plays are legal is the rules layer's (rules/plays.h).
// Plain data and arithmetic on game::gs(); the only way out to the screen
// is the slot-changed hook, which the board drawing sets.
#pragma once
#include <cstdint>

#include "game/state.h"
#include "rules/plays.h"

namespace game {

// Called with each slot whose checkers changed (apply_move, undo_move).
using slot_hook = void (*)(int slot);
void set_slot_changed_hook(slot_hook hook);

// Starting position and a fresh game: cube 1 in the middle, no dice, no winner.
// Leaves roller, start_board, moves_made, the history and the notices alone.
void reset_position();
// Fills the route tables with the standard routes (player 1 on table 1).
void reset_routes();

// First route index of player whose slot is `slot`; 28 if none.
int route_index_of(int player, int slot);

struct move_check {
  bool legal;
  int die_slot;  // die slot of dice_left to use
  int value;     // its value
};
// May the mover (roller) take a checker from `from` to `to` with a die left?
move_check check_move(int from, int to);
// Makes a move check_move accepted; the source already lost its checker.
// Returns what happened; the turn layer declares a winner (game/turn.h).
rules::move_result apply_move(int from, int to, int die_slot, int value);

// 1 when every remaining die can still be played; 0 when some were set aside.
int check_dice_usable(int doubles);
// 1 when from start_board both dice could have been played one after the other.
int both_dice_playable();
// After an accepted move: the moves of the roll so far must begin one of
// the rules' legal plays (both dice, or the larger, as many as can be
// played). Returns 1 when the move was taken back (the caller shows
// "Illegal move has been undone."), else 0; a play that is complete ends
// the roll.
int enforce_both_dice();
// The legal plays of the roll on the board (from start_board, in the stored
// orientation), and the moves made so far in that orientation.
std::vector<rules::play> roll_plays();
int moves_so_far(rules::move* out);

// Takes back the last move of the roll. With last_move_count 0 (a real undo)
// the die counts again and the playability test reruns.
void undo_move();

int pip_count(int player);
// Checkers of player anywhere on the board (points, bar, tray).
int checker_total(int player);

// Dice values of a fresh roll into the roll state (start_board, dice_left,
// moves_left, doubles, turn_started; history cleared). The caller runs
// check_dice_usable afterwards (door mode stores the roll in between).
void start_roll(int die0, int die1);

}  // namespace game
