// The door as referee: whether a position the caller sends (MainData)
// follows from the stored one by the rules, whether the caller may roll,
// and what result a stored position shows. Plain functions of the stored
// block, the sent block and what the caller did in this visit; the handlers
// (handlers.cpp) act on the answer.
#pragma once
#include <cstdint>

#include "rules/position.h"

namespace service {

// What the handlers know of the caller in this visit.
struct visit_facts {
  int seat = 0;            // the caller's seat, the mover: 1 or 2
  bool on_turn = false;    // holds the lock and was the player on turn when it was taken
  bool claimable = false;  // the opponent, on turn, has been idle longer than the forfeit time
  bool rolled = false;     // the door rolled for the caller in this visit
  bool acted = false;      // rolled, played, doubled or answered a double in this visit
  int turn_count = 0;      // the record's
};

enum write_kind { WRITE_REFUSED, WRITE_SAME, WRITE_PLAY, WRITE_DOUBLE, WRITE_TAKE, WRITE_DROP, WRITE_RESIGN, WRITE_CLAIM };

struct judgement {
  write_kind kind = WRITE_REFUSED;
  const char* why = "";     // the refusal's reason, for the log
  int winner = 0;           // the write ends the game: the winner's seat
  int end_reason = 0;
  int points = 0;           // the service's own points of that end
  bool turn_done = false;   // the caller's turn is complete: an end of turn may pass it on
};

// `stored`: the record's game_data; `sent`: MainData's n bytes. On
// acceptance *accepted is what to store: the sent position, with a forfeit
// claim scored by the door's own draw(10) instead of the caller's.
judgement judge_position(const uint8_t* stored, const uint8_t* sent, int n, const visit_facts& v, int (*draw)(int),
                         rules::position* accepted);

// The sent position is the stored one but for the notices and the replay
// (what a board sends after only looking at a game).
bool same_position(const uint8_t* stored, const uint8_t* sent, int n);

// Null when the caller may roll now, else the reason.
const char* roll_refusal(const uint8_t* stored, const visit_facts& v);
// The stored block (the record's game_data) with the roll d0-d1 in
// progress, as the board stores a roll.
void put_roll(uint8_t* game_data, int d0, int d1);

// The result a stored block shows; winner 0 for none.
struct shown_result {
  int winner = 0;
  int end_reason = 0;
  int points = 0;
};
shown_result stored_result(const uint8_t* stored);

// How the stored block shows the game ended: a GAME_END_* of
// link/payloads.h (none while nobody has won).
int stored_end(const uint8_t* stored);

}  // namespace service
