// Every game kept turn by turn: the service watches the position blocks
// and results the board program already sends (MainData, SetWinner) and
// appends what happened to a history file per game, "HIST%04d.TVX" beside
// the message file. Nothing the clients send or receive changes.
//
// The file is text, one event a line, appended, fields separated by one
// space; seats are 1 and 2, slots are board slots of the stored position
// (seat 1 on route 1):
//   T seat d1 d2 n f1 t1 ... fn tn   a roll and its n moves (n 0 to 4)
//   D seat value                     seat doubles, the cube to turn to value
//   A seat                           seat takes the double
//   X seat                           seat drops the double
//   R seat                           seat resigns
//   F seat                           seat claims a forfeit
//   W seat points                    seat wins the game with points
// A reader takes the lines up to the first one it cannot read; so a
// damaged or cut file loses its tail, never a visit.
//
// Export (match files GNU Backgammon imports, export.h) is built on the same events.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "service/record.h"

namespace service {

std::string history_path(int slot);       // home_dir + "HIST%04d.TVX" of game slot + 1
void history_remove(int slot);            // a game gone or started afresh in the slot

// The board program stored a new position block over the old one; `seat`
// is the seat on turn in the visit.
void history_position(int slot, const uint8_t* old_block, const uint8_t* new_block, int seat);
// A winner was declared: `block` is the stored position before it,
// `claim` says the winner claimed the game as a forfeit.
void history_winner(int slot, const uint8_t* block, int winner, int points, bool claim);

struct history_event {
  char kind;           // 'T' 'D' 'A' 'X' 'R' 'F' 'W'
  int seat;
  int a, b;            // T: dice; D: cube value; W: points
  int moves;           // T: moves that follow
  int from[4], to[4];
};
// The events of a game's history file that can be read; none when absent.
std::vector<history_event> read_history(int slot);

// Moves one checker of `seat` on a board of signed counts (seat 1
// positive), a blot hit going to the other seat's bar; false, the board
// unchanged, when the move cannot be made.
bool apply_history_move(int board[28], int seat, int from, int to);

// The position reached after the events, counts per slot (seat 1 positive,
// seat 2 negative), from the starting position.
void replay_position(const std::vector<history_event>& events, int board[28]);

}  // namespace service
