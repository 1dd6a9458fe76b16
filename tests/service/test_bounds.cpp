// What one caller may ask of the service, and the files it writes: new
// matches within the lobby's choices and the sysop's limit of games waiting,
// the cap on a game's notes, history lines whole under a file-size limit,
// display codes kept out of the rankings, the group's file mode whatever
// the umask, and the atomic writer's leftovers removed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/door_extras.h"
#include "link/payloads.h"
#include "platform/files.h"
#include "service/history.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

std::string g_log;
void capture_log(const char* line) { g_log += std::string(line) + "\n"; }
void quiet(const char*) {}

class BoundsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    g_log.clear();
    service_hooks h{};
    h.print = quiet;
    h.log = capture_log;
    set_hooks(h);
  }
  void limits(const std::string& lines) { write_all(dir + config::DOOR_EXTRAS_NAME, lines); }
  std::string all_records() { return read_all(dir + "master.tvx"); }
};

std::vector<uint8_t> new_match(int games, int skill = 1, int refusal = 0, int forfeit = 10) {
  lnk::new_game_request g{};
  g.skill = static_cast<uint8_t>(skill);
  g.match_games = static_cast<uint8_t>(games);
  g.refusal = static_cast<uint8_t>(refusal);
  g.forfeit_days = static_cast<uint8_t>(forfeit);
  std::vector<uint8_t> b(lnk::NEW_GAME_SIZE);
  lnk::encode_new_game(g, b.data());
  return b;
}

std::vector<uint8_t> note_header(int len) {
  msg_header h{};
  std::strcpy(h.msg_date, "01/03");
  std::strcpy(h.msg_clock, "07:00");
  h.to_seat = 2;
  h.from_seat = 1;
  h.text_len = static_cast<int16_t>(len);
  std::vector<uint8_t> raw(MSG_HEADER_SIZE);
  encode_msg_header(h, raw.data());
  return raw;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Both sides of every bound of the lobby's choices; a refused request
// changes no slot and the log says why.
TEST_F(BoundsTest, NewMatchTakesOnlyTheLobbysChoices) {
  limits("WAITING=2000\r\n");
  struct row {
    int games, skill, refusal, forfeit;
    bool placed;
    const char* why;
  } rows[] = {
      {1, 1, 0, 3, true, ""},
      {11, 0, 1, 30, true, ""},
      {0, 1, 0, 10, false, "a match of 0 games"},
      {12, 1, 0, 10, false, "games per match not 1 to 11"},
      {200, 1, 0, 10, false, "games per match not 1 to 11"},
      {1, 1, 0, 2, false, "forfeit days not 3 to 30"},
      {1, 1, 0, 0, false, "forfeit days not 3 to 30"},
      {1, 1, 0, 31, false, "forfeit days not 3 to 30"},
      {1, 2, 0, 10, false, "skill level"},
      {1, 255, 0, 10, false, "skill level"},
      {1, 1, 2, 10, false, "right of refusal"},
      {1, 1, 255, 10, false, "right of refusal"},
  };
  start(200);
  for (const row& r : rows) {
    g_log.clear();
    std::string before = all_records();
    int byte = send_bytes(lnk::SendingNew, new_match(r.games, r.skill, r.refusal, r.forfeit)).byte;
    SCOPED_TRACE(std::to_string(r.games) + " games, skill " + std::to_string(r.skill) + ", refusal " +
                 std::to_string(r.refusal) + ", " + std::to_string(r.forfeit) + " days");
    if (r.placed) {
      EXPECT_NE(byte, 0);
      EXPECT_EQ(stored(byte - 1).forfeit_days, r.forfeit);
    } else {
      EXPECT_EQ(byte, 0);
      EXPECT_EQ(all_records(), before);
      EXPECT_NE(g_log.find("refused SendingNew: "), std::string::npos) << g_log;
      EXPECT_NE(g_log.find(r.why), std::string::npos) << g_log;
    }
  }
}

// The sysop's limit counts the games whose only player is the caller; a
// match that found its opponent no longer counts, and other callers have
// their own count.
TEST_F(BoundsTest, GamesWaitingForAnOpponentAreCappedPerCaller) {
  limits("RATINGS=1\r\nWAITING=5\r\n");
  start(200, "ALICE");
  EXPECT_EQ(door_limits().waiting_games, 5);
  int first = send_bytes(lnk::SendingNew, new_match(3)).byte;
  ASSERT_NE(first, 0);
  EXPECT_NE(send_bytes(lnk::SendingNew, new_match(2)).byte, 0);
  std::string before = all_records();
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(1)).byte, 0) << "a sixth game waiting";
  EXPECT_EQ(all_records(), before);
  EXPECT_NE(g_log.find("holds 5 games waiting"), std::string::npos) << g_log;

  as("BOB");
  EXPECT_NE(send_bytes(lnk::SendingNew, new_match(5)).byte, 0) << "BOB's games are his own";
  // BOB joins ALICE's three-game match: those games wait for nobody now.
  send_slot(lnk::SendGame, first - 1);
  send_bytes(lnk::ChangeJoin, {static_cast<uint8_t>(first - 1), 0});
  ASSERT_EQ(stored(first - 1).player_count, 2);
  as("ALICE");
  EXPECT_NE(send_bytes(lnk::SendingNew, new_match(3)).byte, 0);
}

TEST_F(BoundsTest, LimitsOutOfRangeKeepTheirDefaults) {
  for (const char* text : {"WAITING=0\r\nNOTES=1001\r\n", "WAITING=x\r\nNOTES=\r\n", "WAITING=22 \r\nNOTES=-5\r\n"}) {
    config::door_extras x = config::door_extras_defaults();
    write_all(dir + "x.cfg", text);
    ASSERT_TRUE(config::read_door_extras(dir + "x.cfg", &x));
    EXPECT_EQ(x.waiting_games, config::DEFAULT_WAITING) << text;
    EXPECT_EQ(x.notes_waiting, config::DEFAULT_NOTES) << text;
  }
  config::door_extras x{0, 7, 9}, back = config::door_extras_defaults();
  ASSERT_TRUE(config::write_door_extras(dir + "y.cfg", x));
  ASSERT_TRUE(config::read_door_extras(dir + "y.cfg", &back));
  EXPECT_EQ(back.ratings, 0);
  EXPECT_EQ(back.waiting_games, 7);
  EXPECT_EQ(back.notes_waiting, 9);
}

// Over the cap the writer hears why (MsgData's 2), the notes there stay;
// once the opponent has read them all the file is gone and notes go again.
TEST_F(BoundsTest, NotesPerGameAreCapped) {
  limits("NOTES=2\r\n");
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  for (int i = 0; i < 2; i++) {
    send_bytes(lnk::MsgHeader, note_header(4));
    EXPECT_EQ(send_bytes(lnk::MsgData, {'n', 'o', 't', 'e'}).byte, lnk::NOTE_STORED);
  }
  std::string file = read_all(message_path(0));
  send_bytes(lnk::MsgHeader, note_header(4));
  EXPECT_EQ(send_bytes(lnk::MsgData, {'m', 'o', 'r', 'e'}).byte, lnk::NOTE_FILE_FULL);
  EXPECT_EQ(read_all(message_path(0)), file);
  EXPECT_EQ(stored(0).msg_end, static_cast<int32_t>(file.size()));
  EXPECT_NE(g_log.find("game 1: refused MsgData: too many notes"), std::string::npos) << g_log;
}

// A history line cut short by the file-size limit is taken back whole; the
// failure is logged with the game; the lines after it are whole again.
TEST_F(BoundsTest, HistoryLinesAreWholeUnderAFileSizeLimit) {
  start(200);
  std::string path = history_path(0);
  write_all(path, "D 1 2\nA 2\n");
  const uint8_t block[GAME_DATA_SIZE] = {};
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{16, 16};  // room for 6 more bytes: "R 2\n" fits, "W 1 2\n" is cut after 2
    setrlimit(RLIMIT_FSIZE, &lim);
    g_log.clear();
    history_winner(0, block, 1, 2, false);
    bool logged = g_log.find("file error: " + path + ": game 1: history not kept: File too large") != std::string::npos;
    _exit(logged ? 0 : 3);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the failed append is logged with the game and the error";
  EXPECT_EQ(read_all(path), "D 1 2\nA 2\nR 2\n");
  history_winner(0, block, 1, 2, false);
  EXPECT_EQ(read_all(path), "D 1 2\nA 2\nR 2\nR 2\nW 1 2\n");
  // A half line that an older door left is cut off before the next append.
  write_all(path, "D 1 2\nA 2\nW 1");
  history_winner(0, block, 1, 2, false);
  EXPECT_EQ(read_all(path), "D 1 2\nA 2\nR 2\nW 1 2\n");
  EXPECT_EQ(read_history(0).size(), 4u);
}

// Names act as display codes nowhere the BBS shows them, and the master
// file keeps them as they were.
TEST_F(BoundsTest, RankingsCarryNoDisplayCodes) {
  const char* red = "|04RED @X0FKING";
  const char csi[] = {'B', 'O', 'B', static_cast<char>(0x9B), '2', 'J', 0};
  start(200);
  game_record g = game(red, csi, 1, ST_FINISHED);
  g.points = 2;
  store(0, g);
  for (bool ansi : {false, true}) {
    std::string text = rankings_text(ansi);
    EXPECT_EQ(text.find('|'), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos);
    EXPECT_EQ(text.find(static_cast<char>(0x9B)), std::string::npos);
    EXPECT_NE(text.find("!04RED *X0FKING"), std::string::npos) << text;
    EXPECT_NE(text.find("BOB.2J"), std::string::npos) << text;
  }
  EXPECT_STREQ(stored(0).seat_name[0], red);
  EXPECT_STREQ(stored(0).seat_name[1], csi);
}

// Callers under accounts of their own share the door's files through the
// group: every file made is 0660, under umask 000 as under 077.
TEST_F(BoundsTest, FilesAreTheGroupsWhateverTheUmask) {
  platform::files_shared_by_group(true);  // as tvxdoor and doorsetup begin
  for (mode_t mask : {mode_t(0), mode_t(077), mode_t(022)}) {
    SCOPED_TRACE(mask);
    TearDown();
    SetUp();
    mode_t old = umask(mask);
    start(200);
    write_rankings();
    store(0, game("ALICE", "BOB", 1));
    send_slot(lnk::SendGame, 0);
    send_bytes(lnk::MsgHeader, note_header(4));
    send_bytes(lnk::MsgData, {'n', 'o', 't', 'e'});
    const uint8_t block[GAME_DATA_SIZE] = {};
    history_winner(0, block, 1, 1, false);
    umask(old);
    for (const char* name : {"master.tvx", "share.tvx", "rankings.asc", "rankings.ans", "MSGS0001.TVX", "HIST0001.TVX"})
      EXPECT_EQ(mode_of(dir + name), 0660u) << name;
  }
  // A file the sysop made world-writable keeps its mode, but not the o+w.
  write_all(dir + "x.txt", "old");
  chmod((dir + "x.txt").c_str(), 0666);
  ASSERT_TRUE(platform::write_file_atomic(dir + "x.txt", "new", 3));
  EXPECT_EQ(mode_of(dir + "x.txt"), 0664u);
  // The callers' programs keep the umask's mode for their own files.
  platform::files_shared_by_group(false);
  mode_t old = umask(022);
  ASSERT_TRUE(platform::write_file_atomic(dir + "own.txt", "x", 1));
  umask(old);
  EXPECT_EQ(mode_of(dir + "own.txt"), 0644u);
}

// A door killed inside the atomic writer leaves "name.XXXXXX"; the next
// start removes those a minute old, not a writer's that is still at work.
TEST_F(BoundsTest, LeftoverTempFilesAreRemovedAtStart) {
  start(200);
  const std::vector<std::string> old = {"rankings.asc.Ab12Cd", "rankings.ans.zzzzzz", "ratings.asc.000000",
                                        "TVXRATE.CFG.q1W2e3"};
  const std::vector<std::string> kept = {"rankings.asc.fresh1", "rankings.asc.toolong7", "master.tvx.Ab12Cd",
                                         "rankings.asc"};
  utimbuf past{time(nullptr) - 120, time(nullptr) - 120};
  for (const auto& n : old) {
    write_all(dir + n, "x");
    utime((dir + n).c_str(), &past);
  }
  for (const auto& n : kept) {
    write_all(dir + n, "x");
    if (n != "rankings.asc.fresh1") utime((dir + n).c_str(), &past);
  }
  remove_leftover_temps();
  for (const auto& n : old) EXPECT_FALSE(platform::file_exists((dir + n).c_str())) << n;
  for (const auto& n : kept) EXPECT_TRUE(platform::file_exists((dir + n).c_str())) << n;
  // The export directory's: every name ending in ".mat".
  write_all(dir + "game0001-A-B.mat.Q9q9Q9", "x");
  utime((dir + "game0001-A-B.mat.Q9q9Q9").c_str(), &past);
  EXPECT_EQ(platform::remove_stale_temps(dir + "*.mat"), 1);
}

}  // namespace
