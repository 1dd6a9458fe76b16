// The end of a game: single, gammon or backgammon, times the cube.
#pragma once

#include "rules/position.h"

namespace rules {

enum end_reasons { END_NORMAL = 0, END_RESIGNED = 1, END_FORFEIT_ZERO = 2 };
enum end_kinds { END_SINGLE = 1, END_GAMMON = 2, END_BACKGAMMON = 3 };

// The kind of the winner's win on board b: END_NORMAL is a played-out game
// or a dropped double (single unless the winner has all 15 off and the
// loser none), END_RESIGNED is scored on the board as it stands (gammon or
// backgammon while the loser has borne off none), END_FORFEIT_ZERO a
// single that scores nothing.
int end_kind(const slot* b, int winner, int end_reason);
// Points the winner wins: the kind times the cube; 0 for END_FORFEIT_ZERO.
int points(const slot* b, int winner, int end_reason, int cube_value);

// A forfeit claim scores like a resignation once the game has lasted: when
// `draw` (0..9) + 10 < turn_count / 2; otherwise it scores nothing.
int forfeit_reason(int draw, int turn_count);

}  // namespace rules
