// tvxboard's help in the message panel, run from the "More" page: four
// topics of tvxhelp3.hlp and the opening-move demonstration, where the 21
// opening rolls are played on the board.
#pragma once

#include "game/state.h"

namespace game {

void help();

// The demonstration's moves for cell c (0-20): from/to board places, count moves.
struct opening_play {
  const char* roll;
  int count;
  int from[4], to[4];
};
const opening_play& opening(int cell);

// The demonstration's game while the opening moves are shown, else null.
const game_state* demo_game();

}  // namespace game
