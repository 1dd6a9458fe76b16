// Lists the board's complete plays for positions read from standard input,
// for gnubg_compare.py. One case a line: mover (1 or 2), the two dice, then
// 25 counts of the mover and 25 of the other player (points 1..24, bar).
// Answer per case: "plays N DEAD" and N lines of 50 counts.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/game/legal_plays.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int mover = 0, d0 = 0, d1 = 0;
    legal_plays::position pos;
    if (!(in >> mover >> d0 >> d1)) continue;
    for (int& v : pos.mover) in >> v;
    for (int& v : pos.other) in >> v;
    if (!in || (mover != 1 && mover != 2) || d0 < 1 || d0 > 6 || d1 < 1 || d1 > 6) {
      std::printf("bad\n");
      continue;
    }
    legal_plays::set_up(pos, mover, d0, d1);
    legal_plays::result r = legal_plays::all_plays();
    std::printf("plays %zu %d\n", r.plays.size(), r.dead_ends);
    for (const legal_plays::position& p : r.plays) {
      for (int v : p.mover) std::printf("%d ", v);
      for (int v : p.other) std::printf("%d ", v);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
