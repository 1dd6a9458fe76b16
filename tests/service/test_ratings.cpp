// The ratings list: the formula against matches worked out by hand, the
// list built from finished matches of the master file (in the order they
// were decided, a match of several games won on points), and the sysop's
// switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/door_extras.h"
#include "service/ratings.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

struct scratch {
  tvxtest::temp_dir temp;
  fs::path dir{temp.path};
  explicit scratch(const char* name) : temp("tvx_ratings_" + std::string(name)) {}
  ~scratch() {
    service::close_master();
    service::close_share();
  }
  std::string home() const { return dir.string() + "/"; }
  std::string read(const char* name) const { return tvxtest::read_all(dir / name); }
};

TEST(RatingFormula, HandComputedMatches) {
  struct match_case {
    const char* what;
    double winner, loser;
    int winner_exp, loser_exp, n;
    double winner_after, loser_after;
  };
  // Equal players: each moves 4 * sqrt(N) / 2 times five. 1510 against 1490,
  // the underdog wins a 1-point match: P = 1 - 1 / (10^(20/2000) + 1).
  // Against a 1700 player of 500 experience (factor 1) in a match to 3.
  const match_case cases[] = {
      {"new players, match to 1", 1500, 1500, 0, 0, 1, 1510.0, 1490.0},
      {"the underdog wins", 1490, 1510, 1, 1, 1, 1500.0949, 1499.9051},
      {"a newcomer beats an old hand", 1500, 1700, 0, 500, 3, 1520.7293, 1695.8541},
      {"the old hand wins", 1700, 1500, 500, 0, 3, 1702.7823, 1486.0883},
      {"experience 350 and 50, match to 5", 1600, 1600, 350, 50, 5, 1606.7082, 1579.8754},
  };
  for (const match_case& c : cases) {
    SCOPED_TRACE(c.what);
    service::rated_player w, l;
    w.rating = c.winner;
    l.rating = c.loser;
    w.experience = c.winner_exp;
    l.experience = c.loser_exp;
    service::rate_match(w, l, c.n);
    EXPECT_NEAR(w.rating, c.winner_after, 1e-3);
    EXPECT_NEAR(l.rating, c.loser_after, 1e-3);
    EXPECT_EQ(w.experience, c.winner_exp + c.n);
    EXPECT_EQ(l.experience, c.loser_exp + c.n);
  }
}

// A finished game of a match group.
void put_game(int slot, int first, int end, const char* one, const char* two, int winner, int points, int32_t at,
              int skill = 1, int status = service::ST_FINISHED) {
  service::game_record& r = service::current_record();
  r = service::game_record{};
  r.status = static_cast<int8_t>(status);
  r.player_count = 2;
  r.skill = static_cast<uint8_t>(skill);
  r.turn = static_cast<uint8_t>(winner);
  r.points = static_cast<uint8_t>(points);
  r.group_first = static_cast<int16_t>(first);
  r.group_end = static_cast<int16_t>(end);
  r.match_games = static_cast<uint8_t>(end - first);
  r.match_index = static_cast<uint8_t>(slot - first + 1);
  r.finish_time = at;
  service::set_text(r.seat_name[0], one);
  service::set_text(r.seat_name[1], two);
  service::write_record(slot);
}

// Matches rated in the order they ended, not the order of their slots: ALICE
// beat BOB first (slot 2), then BOB won a two-game match 2 points to 1 with
// one game each. A Beginner match and a match with a game still in play
// are left out.
TEST(RatingsList, BuiltFromFinishedMatchesInTheOrderTheyEnded) {
  scratch d("list");
  ASSERT_TRUE(service::local_start(d.home(), "SYSOP"));
  put_game(0, 0, 2, "BOB", "ALICE", 2, 1, 2000);
  put_game(1, 0, 2, "BOB", "ALICE", 1, 2, 1900);
  put_game(2, 2, 3, "ALICE", "BOB", 1, 1, 1000);
  put_game(3, 3, 4, "CAROL", "ALICE", 1, 3, 3000, 0);
  put_game(4, 4, 6, "DAVE", "ALICE", 1, 1, 3000);
  put_game(5, 4, 6, "DAVE", "ALICE", 1, 0, 0, 1, service::ST_PLAY);
  service::write_rankings();
  service::close_master();
  service::close_share();
  std::string text = d.read("ratings.asc");
  EXPECT_NE(text.find("Backgammon Ratings\r\n"), std::string::npos);
  EXPECT_NE(text.find("       1  BOB                   1504.34        2           3\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       2  ALICE                 1495.66        2           3\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("CAROL"), std::string::npos);
  EXPECT_EQ(text.find("DAVE"), std::string::npos);
  std::string ansi = d.read("ratings.ans");
  EXPECT_NE(ansi.find("\x1b[1;31m       1  BOB"), std::string::npos);
  EXPECT_NE(ansi.find("\x1b[1;32m       2  ALICE"), std::string::npos);
}

// Switched off, no ratings files are written; the doorsetup switch writes
// the settings file the service reads.
TEST(RatingsList, SysopSwitch) {
  scratch d("switch");
  std::string cmd = "cd '" + d.dir.string() + "' && '" + TVX_BIN_DIR + "/doorsetup' /ratings off >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  config::door_extras x = config::door_extras_defaults();
  ASSERT_TRUE(config::read_door_extras((d.dir / config::DOOR_EXTRAS_NAME).string(), &x));
  EXPECT_EQ(x.ratings, 0);
  ASSERT_TRUE(service::local_start(d.home(), "SYSOP"));
  put_game(0, 0, 1, "ALICE", "BOB", 1, 1, 1000);
  service::write_rankings();
  EXPECT_TRUE(fs::exists(d.dir / "rankings.asc"));
  EXPECT_FALSE(fs::exists(d.dir / "ratings.asc"));
  EXPECT_FALSE(fs::exists(d.dir / "ratings.ans"));
  cmd = "cd '" + d.dir.string() + "' && '" + TVX_BIN_DIR + "/doorsetup' /ratings on >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  service::write_rankings();
  EXPECT_TRUE(fs::exists(d.dir / "ratings.asc"));
  cmd = "cd '" + d.dir.string() + "' && '" + TVX_BIN_DIR + "/doorsetup' /ratings maybe >/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

}  // namespace
