// Backgammon as plain values, shared by the board program and the game
// service: the board's 28 slots, the two players' routes around it, the
// starting position, mirroring to the other seat's side, pip counts, and the
// position a game record keeps (the position block's content). Nothing here
// holds state or does I/O; every function works on the values it is given.
// Boards are always in the stored orientation: player 1 along route 1,
// player 2 along route 2.
#pragma once
#include <cstdint>

namespace rules {

// Slots 0-23 are the points, then each player's tray and bar.
constexpr int SLOT_COUNT = 28;
constexpr int TRAY_1 = 24;
constexpr int TRAY_2 = 25;
constexpr int BAR_1 = 26;
constexpr int BAR_2 = 27;
constexpr int CHECKERS = 15;
// Route indices: 0 the player's bar, 1-24 the points from the farthest to
// the nearest, 25 the player's tray; the home board is 19-24.
constexpr int ROUTE_BAR = 0;
constexpr int ROUTE_TRAY = 25;
constexpr int HOME_FIRST = 19;

struct slot {
  int8_t count;  // checkers in the slot
  int8_t owner;  // player 1 or 2; 0 for an empty point
};

// The slot at a route index (0..27) of player 1 or 2; indices 26 and 27 are
// the other player's tray and bar. -1 outside.
int route_slot(int player, int index);
// The first route index of the player whose slot is `slot`; 28 if none.
int route_index(int player, int slot);
inline int tray_of(int player) { return player == 2 ? TRAY_2 : TRAY_1; }
inline int bar_of(int player) { return player == 2 ? BAR_2 : BAR_1; }
// The other player of seat 1 or 2.
inline int other_seat(int seat) { return 3 - seat; }
// The seat whose turn follows `seat`: the other one, and seat 1 when no
// seat has had a turn yet (0), as before the opening roll.
inline int next_seat(int seat) { return seat % 2 + 1; }

// The same place seen from the other seat: points k and k + 12, the trays
// and the bars exchanged. mirror_slot(route_slot(1, i)) == route_slot(2, i).
int mirror_slot(int slot);
void mirror_board(slot* b);

// The starting position.
void start_board(slot* b);
// Checkers of the player anywhere on the board; on the tray.
int checkers_of(const slot* b, int player);
int borne_off(const slot* b, int player);
int pip_count(const slot* b, int player);
// Every slot in range, a point's owner 0 exactly when empty, 15 checkers a side.
bool board_valid(const slot* b);
bool same_board(const slot* a, const slot* b);

// What a game record keeps of a game: the position block's fields.
struct position {
  int8_t moves_left;         // dice still to play of the roll on the board
  int8_t last_move_count;    // moves View Last replays
  int8_t turn_started;       // the player to move has acted in this visit
  int8_t doubles;            // the roll is a double
  int8_t cube_owner;         // 0 in the middle
  int8_t cube_value;         // 1..64; 0 = never written (a new game)
  int8_t double_offered_by;  // a double waits for the other player's answer
  int8_t winner;
  int8_t end_reason;         // 0 normal or dropped double, 1 resigned, 2 forfeit scored 0
  int8_t end_turn_pending;
  int8_t notice_flags;       // bit 0 extra turns on the bar, bit 1 forfeit claim, bit 2 double answered
  uint8_t dice[2];
  slot board[SLOT_COUNT];
  slot start_board[SLOT_COUNT];  // the board when the dice were rolled
  uint8_t dice_left[4];
  int8_t move_from[4], move_to[4], move_hit[4], move_die_slot[4], move_die[4];
};

// A new game: the starting position, cube 1 in the middle, no dice.
position new_game();
// The position from the other seat's side: boards mirrored, and the first
// last_move_count moves of the history mapped to the other route.
void mirror(position* p);

}  // namespace rules
