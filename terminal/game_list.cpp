// The game list a hand-off file carries; the file itself is game/handoff.
#include "terminal/term.h"

namespace terminal {

static_assert(LIST_SIZE == game::HANDOFF_GAMES, "a lobby list is what the hand-off file carries");

void build_game_list(const int16_t list[LIST_SIZE], int slot, int16_t out[LIST_SIZE]) {
  for (int i = 0; i < LIST_SIZE; i++) out[i] = 0;
  int from = -1;
  for (int i = 0; i < LIST_SIZE; i++) {
    int e = list[i] < 0 ? -list[i] : list[i];
    if (e != 0 && e == slot + 1) {
      from = i;
      break;
    }
  }
  if (from < 0) {
    out[0] = static_cast<int16_t>(slot + 1);  // not listed (stale lists): the game alone
    return;
  }
  for (int i = from, k = 0; i < LIST_SIZE; i++, k++) out[k] = list[i];
}

}  // namespace terminal
