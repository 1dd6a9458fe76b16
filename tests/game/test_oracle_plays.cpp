// The board's complete plays against GNU Backgammon's: for each position and
// roll, the plays a player can finish with pick-ups and drops (the bar
// first, each drop checked, each move held to the rules' legal plays) are
// exactly the ones gnubg lists. Each case runs for both players' routes.
// The cases are tests/game/oracle_cases.h.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/game/legal_plays.h"
#include "tests/game/oracle_cases.h"

namespace {

using legal_plays::position;
using oracle::side_of;
using oracle::text_of;

}  // namespace

TEST(OraclePlays, ThePlaysTheBoardAllowsAreExactlyGnubgs) {
  for (const oracle::oracle_case& c : oracle::CASES) {
    for (int mover : {1, 2}) {
      position start{side_of(c.mover), side_of(c.other)};
      legal_plays::set_up(start, mover, c.d0, c.d1);
      legal_plays::result r = legal_plays::all_plays();
      std::set<std::string> got, want(c.gnubg.begin(), c.gnubg.end());
      if (want.empty()) want.insert(std::string(c.mover) + "|" + c.other);  // no play: the board stays
      for (const position& p : r.plays) got.insert(text_of(p.mover) + "|" + text_of(p.other));
      EXPECT_EQ(r.dead_ends, 0) << c.name << ", player " << mover;
      for (const std::string& p : got)
        EXPECT_TRUE(want.count(p)) << c.name << ", player " << mover << ": the board allows " << p;
      for (const std::string& p : want)
        EXPECT_TRUE(got.count(p)) << c.name << ", player " << mover << ": the board refuses " << p;
    }
  }
}
