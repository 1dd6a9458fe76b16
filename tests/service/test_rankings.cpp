// The rankings files: exact text plain and in colour, what counts, the
// percentage rule, winners_only, and SendRankings.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "rules/block.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

class RankingsTest : public ServiceTest {
 protected:
  int next = 0;
  // A finished game: seat 1 p1, seat 2 p2 (nullptr: one seat), won by seat `winner`.
  void won(const char* p1, const char* p2, int winner, int points, int skill = 1, int status = 5) {
    game_record g = game(p1, p2, winner, status);
    g.points = static_cast<uint8_t>(points);
    g.skill = static_cast<uint8_t>(skill);
    store(next++, g);
  }
  std::vector<std::string> rows(bool ansi = false) {
    write_rankings();
    std::string t = read_all(dir + (ansi ? "rankings.ans" : "rankings.asc"));
    std::vector<std::string> lines;
    size_t p = 0, q;
    while ((q = t.find("\r\n", p)) != std::string::npos) {
      lines.push_back(t.substr(p, q - p));
      p = q + 2;
    }
    lines.push_back(t.substr(p));
    return lines;
  }
};

std::string sp(int n) { return std::string(n, ' '); }

const char* kTitle = "                          Backgammon Rankings";
const char* kHeading = "    by Points                by Games Won             by Winning Percentage";
const std::string kCounts = std::string(57, ' ') + "(5 games or more)";

TEST_F(RankingsTest, EmptyFilesHoldHeadingsAnd18Lines) {
  start(200);
  won("BEGINNER", "OTHER", 1, 3, 0);  // Beginner games never count
  won("ZERO", "OTHER", 1, 0);         // nor games won without points
  write_rankings();
  // With no ranked game yet, the table says so instead of standing empty.
  const std::string none = "\r\n" + std::string(24, ' ') + "No ranked game has finished yet.\r\n";
  std::string plain = "\r\n" + std::string(kTitle) + "\r\n\r\n" + kHeading + "\r\n" + kCounts + "\r\n" + none;
  for (int i = 0; i < 16; i++) plain += "\r\n";
  EXPECT_EQ(read_all(dir + "rankings.asc"), plain);
  std::string ansi =
      "\x1b[1;33m\r\n" + std::string(kTitle) + "\r\n\r\n\x1b[1;37m" + kHeading + "\r\n" + kCounts + "\r\n" + none;
  for (int i = 0; i < 16; i++) ansi += "\r\n";
  EXPECT_EQ(read_all(dir + "rankings.ans"), ansi);
}

TEST_F(RankingsTest, ExactRowsPlainAndAnsi) {
  start(200);
  won("ALICE", "BOB", 1, 2);
  won("ALICE", "BOB", 2, 1);
  won("CAROL", "ALICE", 1, 192);  // a cube of 64: still a win for CAROL
  won("CAROL", "ALICE", 1, 4, 1, 9);  // expired games still count
  std::vector<std::string> l = rows();
  ASSERT_EQ(l.size(), 24u);
  EXPECT_EQ(l[5], "  196 CAROL" + sp(14) + "    2-0 CAROL" + sp(15) + sp(25));
  EXPECT_EQ(l[6], "   -1 BOB" + sp(16) + "    1-1 BOB" + sp(17) + sp(25));
  EXPECT_EQ(l[7], " -195 ALICE" + sp(14) + "    1-3 ALICE" + sp(15) + sp(25));
  for (int i = 8; i < 23; i++) EXPECT_EQ(l[i], "") << i;
  // Each player keeps one colour (index mod 6 + 31) in all three columns;
  // the percentage list (all blank here) is ordered CAROL, ALICE, BOB by wins.
  std::vector<std::string> a = rows(true);
  EXPECT_EQ(a[5], "\x1b[1;33m  196 CAROL" + sp(14) + "\x1b[1;33m    2-0 CAROL" + sp(15) + "\x1b[1;33m" + sp(25));
  EXPECT_EQ(a[6], "\x1b[1;32m   -1 BOB" + sp(16) + "\x1b[1;32m    1-1 BOB" + sp(17) + "\x1b[1;31m" + sp(25));
  EXPECT_EQ(a[7], "\x1b[1;31m -195 ALICE" + sp(14) + "\x1b[1;31m    1-3 ALICE" + sp(15) + "\x1b[1;32m" + sp(25));
}


TEST_F(RankingsTest, PercentageNeedsFiveGames) {
  start(200);
  struct { const char* who; int games, wins; } players[] = {{"FIVE", 5, 5}, {"THREE", 5, 3}, {"FOUR", 4, 4},
                                                              {"TWO", 3, 2}};
  for (auto& p : players) {
    for (int g = 0; g < p.games; g++) won(p.who, "ZED", g < p.wins ? 1 : 2, 1);
  }
  std::vector<std::string> l = rows();
  EXPECT_EQ(l[5].substr(53), "1.000 FIVE" + sp(15));
  EXPECT_EQ(l[6].substr(53), " .600 THREE" + sp(14));
  EXPECT_EQ(l[7].substr(53), " .176 ZED" + sp(16));  // 3 of 17
  EXPECT_EQ(l[8].substr(53), sp(25));                // four wins in four games: no percentage
  EXPECT_EQ(l[9].substr(53), sp(25));
  // Games won: more wins first, fewer games on ties.
  EXPECT_EQ(l[5].substr(25, 28), "    5-0 FIVE" + sp(16));
  EXPECT_EQ(l[6].substr(25, 28), "    4-0 FOUR" + sp(16));
  EXPECT_EQ(l[7].substr(25, 28), "    3-2 THREE" + sp(15));

  cfg.winners_only = 1;
  as("ALICE");
  l = rows();
  // ZED lost more than he won: blank in every column, each judged on its own.
  bool zed = false;
  for (int i = 5; i < 10; i++) zed |= l[i].find("ZED") != std::string::npos;
  EXPECT_FALSE(zed);
  EXPECT_EQ(l[9].substr(0, 25), sp(25));   // ZED's -11 points
  EXPECT_EQ(l[8].substr(25, 28), sp(28));  // ZED's 3-14
  EXPECT_EQ(l[7].substr(53), sp(25));      // ZED's .176
}

TEST_F(RankingsTest, LongNamesKeepEveryRowOnOneLineOfTheScreen) {
  // Callers' names are often longer than a column: each row still fits the
  // 80 columns of a caller's screen (a wider one would wrap and push the
  // title off), every name cut to its column.
  start(200);
  won("CHRISTOPHER COLUMBUS", "BARTHOLOMEW Q LONGFELLOW", 1, 3);
  for (int g = 0; g < 5; g++) won("CHRISTOPHER COLUMBUS", "EIGHTEEN CHARS ABC", 1, 1);
  for (const bool ansi : {false, true}) {
    std::vector<std::string> l = rows(ansi);
    for (int i = 5; i < 8; i++) {
      std::string plain;
      for (size_t k = 0; k < l[i].size(); k++) {
        if (l[i][k] == '\x1b') k = l[i].find('m', k);
        else plain += l[i][k];
      }
      EXPECT_EQ(plain.size(), 78u) << i << " " << plain;
    }
  }
  std::vector<std::string> l = rows();
  EXPECT_EQ(l[5], "    8 CHRISTOPHER COLUM      6-0 CHRISTOPHER COLUMB  1.000 CHRISTOPHER COLUMBU");
  EXPECT_EQ(l[6], "   -3 BARTHOLOMEW Q LON      0-1 BARTHOLOMEW Q LONG" + sp(2 + 25));
  EXPECT_EQ(l[7], "   -5 EIGHTEEN CHARS AB      0-5 EIGHTEEN CHARS ABC" + sp(2 + 25));
}

TEST_F(RankingsTest, NamesDifferingInCaseAreTwoPlayersAndRowsStopAt18) {
  start(200);
  won("alice", "ALICE", 1, 1);
  for (int i = 0; i < 20; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "P%02d", i);
    won(name, nullptr, 1, 30 + i);
  }
  std::vector<std::string> l = rows();
  ASSERT_EQ(l.size(), 24u);
  EXPECT_EQ(l[5].substr(0, 9), "   49 P19");
  EXPECT_EQ(l[22].substr(0, 9), "   32 P02");
  EXPECT_EQ(l[23], "");
  // Both spellings are in the games-won list (22 players, 18 shown: the
  // one-game winners first, so "alice" 1-0 makes it and "ALICE" 0-1 does not).
  std::string all;
  for (auto& s : l) all += s + "\n";
  EXPECT_NE(all.find("    1-0 alice"), std::string::npos);
}

TEST_F(RankingsTest, At150PlayersNewNamesAreNotTallied) {
  start(200);
  for (int i = 0; i < 150; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "N%03d", i);
    won(name, nullptr, 1, 1);
  }
  won("LATECOMER", nullptr, 1, 100);
  std::vector<std::string> l = rows();
  for (auto& s : l) EXPECT_EQ(s.find("LATECOMER"), std::string::npos);
}

TEST_F(RankingsTest, UnwritablePathIsReportedAndTheOtherFileWritten) {
  std::strcpy(cfg.ascii_rankings_path, "nodir/r.asc");
  start(200);
  g_console.clear();
  write_rankings();
  EXPECT_NE(g_console.find("ASCII rankings file not created using nodir/r.asc as path.\n"), std::string::npos);
  EXPECT_TRUE(platform::file_exists((dir + "rankings.ans").c_str()));
  set_trace(true);
  g_console.clear();
  std::strcpy(settings().ascii_rankings_path, "rankings.asc");
  write_rankings();
  EXPECT_NE(g_console.find("ASCII rankings file created.\n"), std::string::npos);
  EXPECT_NE(g_console.find("ANSI rankings file created.\n"), std::string::npos);
  EXPECT_EQ(g_console.find("Coreleft"), std::string::npos);  // the DOS free-memory line is gone
}

// ---- SendRankings ----

std::string g_sent;
void capture_sent(const uint8_t* b, int n) { g_sent.append(reinterpret_cast<const char*>(b), n); }
bool g_ansi = false;
bool caller_is_ansi() { return g_ansi; }

TEST_F(RankingsTest, SendRankingsSendsTheFileAndTheEndMark) {
  start(200);
  won("ALICE", "BOB", 1, 2);
  write_rankings();
  lnk::door_io io{};
  io.send_text = capture_sent;
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
  service_hooks hooks{};
  hooks.print = [](const char* t) { g_console += t; };
  hooks.show_text = [](const char* t) { g_sent += t; };
  hooks.caller_ansi = caller_is_ansi;
  set_hooks(hooks);
  for (bool ansi : {false, true}) {
    g_ansi = ansi;
    g_sent.clear();
    handle_request(lnk::SendRankings, nullptr, 0);
    EXPECT_EQ(g_sent, read_all(dir + (ansi ? "rankings.ans" : "rankings.asc")) + "\xFF");
  }
  platform::file_remove((dir + "rankings.ans").c_str());
  g_sent.clear();
  handle_request(lnk::SendRankings, nullptr, 0);
  EXPECT_EQ(g_sent, "Unable to read rankings file\xFF");
  lnk::set_mode(lnk::LINK_LOCAL);
}

// The terminal reads the rankings text until the byte 0xFF. A player's name
// (it comes from the BBS's drop file) may hold that byte; sent as it is, it
// would end the transfer early and leave the rest of the text on the line,
// where the next reply is expected.
TEST_F(RankingsTest, RankingsTextNeverCarriesTheEndMarkEarly) {
  start(200);
  game_record g = game("J\xFFRGEN", "BOB", 1, 5);
  g.points = 2;
  g.skill = 1;
  store(0, g);
  write_rankings();
  std::string file = read_all(dir + "rankings.asc");
  ASSERT_NE(file.find("J\xFFRGEN"), std::string::npos);  // the file keeps the name as stored

  lnk::door_io io{};
  io.send_text = capture_sent;
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
  service_hooks hooks{};
  hooks.caller_ansi = [] { return false; };
  set_hooks(hooks);
  g_sent.clear();
  handle_request(lnk::SendRankings, nullptr, 0);
  lnk::set_mode(lnk::LINK_LOCAL);
  ASSERT_EQ(g_sent.size(), file.size() + 1);
  EXPECT_EQ(g_sent.find('\xFF'), file.size());  // only the end mark
  EXPECT_NE(g_sent.find("J RGEN"), std::string::npos);
}

TEST_F(RankingsTest, SendRankingsInLocalModePrintsTheAnsiFile) {
  start(200, "ALICE", true, true);
  write_rankings();
  g_console.clear();
  reply r = send(lnk::SendRankings);
  EXPECT_EQ(r.data.size(), 0u);
  EXPECT_EQ(g_console, read_all(dir + "rankings.ans"));
  platform::file_remove((dir + "rankings.ans").c_str());
  g_console.clear();
  send(lnk::SendRankings);
  EXPECT_EQ(g_console, "Unable to read rankings file\n");
}

}  // namespace

namespace {

using RankingsDebtTest = ServiceTest;

// A win whose rankings could not be written (a full disk): the old files do
// not stay to show standings without it, and the next visit writes them.
TEST_F(RankingsDebtTest, RankingsNotWrittenAreWrittenAtTheNextVisit) {
  start(200);
  // Bob drops Alice's double at 2.
  game_record g = game("ALICE", "BOB", 2);
  g.skill = 1;
  rules::position p = rules::new_game();
  p.cube_value = 2;
  p.cube_owner = 1;
  p.double_offered_by = 1;
  rules::encode_block(p, g.game_data);
  store(0, g);
  write_rankings();
  ASSERT_TRUE(platform::file_exists((dir + "rankings.asc").c_str()));
  as("BOB");
  send_slot(lnk::SendGame, 0);
  platform::files_fail(platform::FOP_RENAME, 2, ENOSPC);  // both files of the rebuild
  p.winner = 1;
  send_bytes(lnk::MainData, block(p));
  send(lnk::SetWinner, {1, 2});
  platform::files_fail_reset();
  EXPECT_EQ(stored(0).status, 5);
  EXPECT_FALSE(platform::file_exists((dir + "rankings.asc").c_str()));
  EXPECT_FALSE(platform::file_exists((dir + "rankings.ans").c_str()));
  close_master();
  close_share();
  ASSERT_TRUE(local_start(dir, "BOB"));
  EXPECT_NE(read_all(dir + "rankings.asc").find("2 ALICE"), std::string::npos);
  EXPECT_TRUE(platform::file_exists((dir + "rankings.ans").c_str()));
}

}  // namespace
