// Single, gammon and backgammon.
#include "rules/result.h"

namespace rules {

int end_kind(const slot* b, int w, int end_reason) {
  if (w != 1 && w != 2) return END_SINGLE;
  int l = other_seat(w);
  if (end_reason == END_FORFEIT_ZERO) return END_SINGLE;
  if (end_reason == END_NORMAL && borne_off(b, w) < CHECKERS) return END_SINGLE;
  if (borne_off(b, l) > 0) return END_SINGLE;
  // The loser still on the bar or in the winner's home board.
  for (int i = 0; i <= 6; ++i) {
    const slot& s = b[route_slot(l, i)];
    if (s.owner == l && s.count > 0) return END_BACKGAMMON;
  }
  return END_GAMMON;
}

int points(const slot* b, int w, int end_reason, int cube_value) {
  if (end_reason == END_FORFEIT_ZERO) return 0;
  return end_kind(b, w, end_reason) * cube_value;
}

int forfeit_reason(int draw, int turn_count) { return draw + 10 < turn_count / 2 ? END_RESIGNED : END_FORFEIT_ZERO; }

}  // namespace rules
