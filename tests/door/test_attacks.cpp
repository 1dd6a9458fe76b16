// A hostile caller against real tvxdoor processes, with a hand-written
// client that speaks the link: new matches outside the lobby's choices,
// password guessing, look-alike names from the drop file; and what a sysop
// meets: the door's log, a /x export that cannot write, and callers who run
// the door under accounts of their own sharing the door's files by group.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "door_client.h"
#include "link/payloads.h"
#include "platform/clock.h"
#include "service/record.h"
#include "tests/common/test_files.h"

using door_test::door_proc;
namespace fs = std::filesystem;

namespace {

class DoorAttacks : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_attacks"};  // the test's own, removed after it
  fs::path dir{temp.path};

  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string read(const std::string& name) const { return tvxtest::read_all(path(name)); }
  void write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  void caller(const std::string& drop, const std::string& name) { write(drop, door_test::door_sys_text(name)); }

  void start_linked(door_proc& d, const std::string& drop, const std::string& log = "door.log",
                    const std::string& how = "path") {
    ASSERT_TRUE(d.start(dir.string(), {path(drop)}, 1, false, log, how));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n")) << d.seen;
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
  }
  // A request with a reply: the door has run every request before it.
  static void settled(door_proc& d) {
    ASSERT_TRUE(d.request(lnk::SendStatus));
    ASSERT_FALSE(d.reply().empty());
  }
  static void quit(door_proc& d) {
    ASSERT_TRUE(d.request(lnk::QuitProg));
    EXPECT_EQ(d.wait_exit(), 0);
  }
  // Anna places a one-game match through her door and Bert joins it
  // through his: slot 0 is in play.
  void place_and_join();
  std::string master() const { return read("master.tvx"); }
  service::game_record record(int slot) const {
    std::string m = master();
    service::game_record r{};
    size_t off = service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * slot;
    if (m.size() >= off + service::RECORD_SIZE)
      service::decode_record(reinterpret_cast<const uint8_t*>(m.data()) + off, service::RECORD_SIZE, &r);
    return r;
  }
  void put_record(int slot, const service::game_record& r) const {
    std::fstream f(path("master.tvx"), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t raw[service::RECORD_SIZE];
    service::encode_record(r, raw);
    f.seekp(service::HEADER_SIZE + static_cast<long>(service::RECORD_SIZE) * slot);
    f.write(reinterpret_cast<char*>(raw), sizeof raw);
  }
};

std::vector<uint8_t> new_match(int games, int skill, int refusal, int forfeit, const char* password = "") {
  lnk::new_game_request g{};
  g.game_count = 200;
  g.skill = static_cast<uint8_t>(skill);
  g.match_games = static_cast<uint8_t>(games);
  g.refusal = static_cast<uint8_t>(refusal);
  g.forfeit_days = static_cast<uint8_t>(forfeit);
  std::snprintf(g.password, sizeof g.password, "%s", password);
  std::vector<uint8_t> b(lnk::NEW_GAME_SIZE);
  lnk::encode_new_game(g, b.data());
  return b;
}

std::vector<uint8_t> join(int slot, const char* password) {
  lnk::join_request j{};
  j.slot = static_cast<int16_t>(slot);
  std::snprintf(j.password, sizeof j.password, "%s", password);
  std::vector<uint8_t> b(lnk::JOIN_SIZE);
  lnk::encode_join(j, b.data());
  return b;
}

// Anna places a one-game match through her door and Bert joins it
// through his: slot 0 is in play.
void DoorAttacks::place_and_join() {
  caller("a/DOOR.SYS", "ANNA PLACER");
  caller("b/DOOR.SYS", "BERT JOINER");
  {
    door_proc a;
    ASSERT_NO_FATAL_FAILURE(start_linked(a, "a/DOOR.SYS", "a.log"));
    ASSERT_TRUE(a.request(lnk::SendingNew, new_match(1, 1, 0, 10)));
    ASSERT_EQ(a.link_byte(), 1);
    quit(a);
    door_proc b;
    ASSERT_NO_FATAL_FAILURE(start_linked(b, "b/DOOR.SYS", "b.log"));
    ASSERT_TRUE(b.request(lnk::LockGame, {0, 0}));
    ASSERT_EQ(b.link_byte(), lnk::LOCK_TAKEN);
    ASSERT_TRUE(b.request(lnk::SendGame, {0, 0}));
    ASSERT_FALSE(b.reply().empty());
    ASSERT_TRUE(b.request(lnk::ChangeJoin, join(0, "")));
    ASSERT_TRUE(b.request(lnk::ChangeWait, {0, 0}));
    settled(b);
    quit(b);
  }
  ASSERT_EQ(record(0).status, 1);
}

const std::vector<uint8_t> kNoteHeader = [] {
  std::vector<uint8_t> h(service::MSG_HEADER_SIZE, 0);
  h[16] = 4;  // text_len
  return h;
}();

// One request that should have placed 200 games, and the other settings
// the lobby never offers: each refused, no slot written, the reason in the
// door's log with the node and the caller.
TEST_F(DoorAttacks, NewMatchesOutsideTheLobbysChoicesAreRefused) {
  caller("DOOR.SYS", "MALLORY MANY");
  door_proc d;
  ASSERT_NO_FATAL_FAILURE(start_linked(d, "DOOR.SYS"));
  settled(d);
  const std::string empty = master();
  struct {
    int games, skill, refusal, forfeit;
    const char* why;
  } attacks[] = {
      {200, 1, 0, 10, "games per match not 1 to 11"},
      {12, 1, 0, 10, "games per match not 1 to 11"},
      {1, 1, 0, 0, "forfeit days not 3 to 30"},
      {1, 255, 0, 10, "skill level"},
      {1, 1, 255, 10, "right of refusal"},
  };
  for (const auto& a : attacks) {
    SCOPED_TRACE(a.why);
    ASSERT_TRUE(d.request(lnk::SendingNew, new_match(a.games, a.skill, a.refusal, a.forfeit)));
    EXPECT_EQ(d.link_byte(), 0);
    EXPECT_EQ(master(), empty);
  }
  // 22 games waiting for an opponent is the default limit: two matches of 11.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(d.request(lnk::SendingNew, new_match(11, 1, 0, 10)));
    EXPECT_NE(d.link_byte(), 0);
  }
  ASSERT_TRUE(d.request(lnk::SendingNew, new_match(1, 1, 0, 10)));
  EXPECT_EQ(d.link_byte(), 0) << "a 23rd game waiting";
  quit(d);
  std::string log = read("tvxdoor.log");
  for (const auto& a : attacks) EXPECT_NE(log.find(a.why), std::string::npos) << log;
  EXPECT_NE(log.find("node 0 MALLORY MANY: visit start"), std::string::npos) << log;
  EXPECT_NE(log.find("node 0 MALLORY MANY: refused SendingNew: the caller holds 22 games"), std::string::npos) << log;
  EXPECT_NE(log.find("node 0 MALLORY MANY: visit end: Normal Quit to BBS"), std::string::npos) << log;
}

// Three wrong passwords for a game in one visit, each paid for with a
// pause; after them even the right one is refused until the next visit.
TEST_F(DoorAttacks, PasswordGuessingIsCutOff) {
  caller("a/DOOR.SYS", "CAROL KEEPER");
  caller("b/DOOR.SYS", "BERT GUESSER");
  {
    door_proc carol;
    ASSERT_NO_FATAL_FAILURE(start_linked(carol, "a/DOOR.SYS", "a.log"));
    ASSERT_TRUE(carol.request(lnk::SendingNew, new_match(1, 1, 0, 10, "ABC")));
    ASSERT_EQ(carol.link_byte(), 1);
    quit(carol);
  }
  const std::string waiting = master();
  door_proc bert;
  ASSERT_NO_FATAL_FAILURE(start_linked(bert, "b/DOOR.SYS", "b.log"));
  ASSERT_TRUE(bert.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(bert.link_byte(), lnk::LOCK_TAKEN);
  ASSERT_TRUE(bert.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(bert.reply().empty());
  int64_t t0 = door_test::now_ms();
  for (const char* guess : {"AAA", "AAB", "AAC"}) {
    ASSERT_TRUE(bert.request(lnk::ChangeJoin, join(0, guess)));
    settled(bert);
  }
  int64_t three = door_test::now_ms() - t0;
  EXPECT_GE(three, 2500) << "a pause after each wrong password";
  for (const char* guess : {"AAD", "AAE", "AAF", "AAG", "AAH", "AAI", "ABC"}) {
    ASSERT_TRUE(bert.request(lnk::ChangeJoin, join(0, guess)));
  }
  settled(bert);
  EXPECT_EQ(master(), waiting) << "not even the right password joins now";
  ASSERT_TRUE(bert.request(lnk::UnlockGame, {0, 0}));
  quit(bert);
  std::string log = read("tvxdoor.log");
  EXPECT_NE(log.find("BERT GUESSER: game 1: refused ChangeJoin: wrong password (3 of 3)"), std::string::npos) << log;
  EXPECT_NE(log.find("BERT GUESSER: game 1: refused ChangeJoin: no more password tries"), std::string::npos) << log;

  // The next visit starts afresh: the right password joins.
  door_proc again;
  ASSERT_NO_FATAL_FAILURE(start_linked(again, "b/DOOR.SYS", "c.log"));
  ASSERT_TRUE(again.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(again.link_byte(), lnk::LOCK_TAKEN);
  ASSERT_TRUE(again.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(again.reply().empty());
  ASSERT_TRUE(again.request(lnk::ChangeJoin, join(0, "ABC")));
  settled(again);
  EXPECT_EQ(record(0).player_count, 2);
  quit(again);
}

// Names that cleaning would turn into another player's: refused at the
// greeting with what to fix, before the caller reaches any game. Blanks at
// the end are the field's padding and change nothing.
TEST_F(DoorAttacks, LookAlikeNamesAreRefusedAtTheGreeting) {
  struct {
    std::string name;
    bool refused;
  } names[] = {
      {"AN\x01N ARCHER", true},    {"ANN ARCHER" + std::string(15, ' ') + "THE SECOND", true},
      {"ANN ARCHER\x1b[0m", true}, {" ANN ARCHER", true},
      {"ANN ARCHER   ", false},    {"ANN ARCHER", false},
  };
  int n = 0;
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    std::string drop = "n" + std::to_string(n++) + "/DOOR.SYS";
    caller(drop, c.name);
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), {path(drop)}, 1, false, "door.log"));
    if (c.refused) {
      EXPECT_TRUE(d.expect("cannot be a player name here")) << d.seen;
      EXPECT_TRUE(d.expect("ask the sysop to change it in your user record"));
      EXPECT_EQ(d.wait_exit(), 1);
      EXPECT_EQ(d.seen.find("TVX to start"), std::string::npos);
      EXPECT_EQ(d.seen.find('\x01'), std::string::npos) << "the name is shown without its control bytes";
    } else {
      EXPECT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n")) << d.seen;
      d.send("Q");
      EXPECT_EQ(d.wait_exit(), 0);
    }
  }
  std::string log = read("tvxdoor.log");
  EXPECT_NE(log.find("refused caller: the name \"AN.N ARCHER\" would be filed as \"ANN ARCHER\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("DOOR.SYS line 10, the user's name"), std::string::npos) << log;
}

// /x that cannot write a match file (a file-size limit here, as a full
// disk) names the file and the error and ends with 1.
TEST_F(DoorAttacks, ExportThatCannotWriteSaysWhichFileAndFails) {
  ASSERT_NO_FATAL_FAILURE(place_and_join());
  fs::create_directories(dir / "out");
  door_proc x;
  x.in_child = [] {
    rlimit lim{10, 10};
    setrlimit(RLIMIT_FSIZE, &lim);
  };
  // What /x prints goes to a terminal here, which the file-size limit leaves alone.
  ASSERT_TRUE(x.start(dir.string(), {"/x", "out"}, 1, true, "x.log"));
  EXPECT_TRUE(x.expect_screen("1 match file not written")) << x.screen;
  EXPECT_EQ(x.wait_exit(), 1);
  EXPECT_NE(
      x.screen.find("file error: out/game0001-ANNA_PLACER-BERT_JOINER.mat: match file not written: File too large"),
      std::string::npos)
      << x.screen;
  EXPECT_TRUE(fs::is_empty(dir / "out")) << "no temporary file stays behind";

  door_proc ok;
  ASSERT_TRUE(ok.start(dir.string(), {"/x", "out"}, 1, false, "x.log"));
  EXPECT_EQ(ok.wait_exit(), 0);
  EXPECT_TRUE(fs::exists(dir / "out" / "game0001-ANNA_PLACER-BERT_JOINER.mat"));
}

// Callers who log in by SSH run the door under their own accounts: in a
// setgid door directory of the BBS's group, under umask 022, what one
// caller's door creates the other's writes (the master file, the share
// file's locks, a game's notes, the log), and nothing is world-writable.
TEST_F(DoorAttacks, CallersUnderTheirOwnAccountsShareTheFilesByGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the doors as two users";
  constexpr gid_t kGroup = 64990;
  constexpr uid_t kAnna = 64991, kBert = 64992;
  ASSERT_EQ(chown(dir.c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(dir.c_str(), 02770), 0);
  caller("a/DOOR.SYS", "ANNA PLACER");
  caller("b/DOOR.SYS", "BERT JOINER");
  for (const char* sub : {"a", "b"}) {
    chmod(path(sub).c_str(), 0755);
    chmod(path(std::string(sub) + "/DOOR.SYS").c_str(), 0644);
  }
  auto as_user = [](uid_t uid) {
    return [uid] {
      gid_t g = kGroup;
      if (setgroups(1, &g) != 0 || setgid(kGroup) != 0 || setuid(uid) != 0) _exit(97);
      umask(022);
    };
  };
  door_proc anna;
  anna.in_child = as_user(kAnna);
  ASSERT_NO_FATAL_FAILURE(start_linked(anna, "a/DOOR.SYS", "a.log", "fd"));
  ASSERT_TRUE(anna.request(lnk::SendingNew, new_match(1, 1, 0, 10)));
  ASSERT_EQ(anna.link_byte(), 1);
  ASSERT_TRUE(anna.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(anna.link_byte(), lnk::LOCK_TAKEN);
  ASSERT_TRUE(anna.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(anna.reply().empty());
  ASSERT_TRUE(anna.request(lnk::MsgHeader, kNoteHeader));
  ASSERT_TRUE(anna.request(lnk::MsgData, {'h', 'i', ' ', ' '}));
  EXPECT_EQ(anna.link_byte(), lnk::NOTE_STORED);
  ASSERT_TRUE(anna.request(lnk::UnlockGame, {0, 0}));
  quit(anna);

  door_proc bert;
  bert.in_child = as_user(kBert);
  ASSERT_NO_FATAL_FAILURE(start_linked(bert, "b/DOOR.SYS", "b.log", "fd"));
  ASSERT_TRUE(bert.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(bert.link_byte(), lnk::LOCK_TAKEN) << "the share file takes Bert's locks";
  ASSERT_TRUE(bert.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(bert.reply().empty());
  ASSERT_TRUE(bert.request(lnk::ChangeJoin, join(0, "")));
  ASSERT_TRUE(bert.request(lnk::MsgHeader, kNoteHeader));
  ASSERT_TRUE(bert.request(lnk::MsgData, {'y', 'o', ' ', ' '}));
  EXPECT_EQ(bert.link_byte(), lnk::NOTE_STORED) << "Anna's note file takes Bert's note";
  quit(bert);

  EXPECT_EQ(record(0).player_count, 2) << "Anna's master file takes Bert's join";
  EXPECT_EQ(read("MSGS0001.TVX").size(), 2u * (service::MSG_HEADER_SIZE + 4));
  std::string log = read("tvxdoor.log");
  EXPECT_NE(log.find("ANNA PLACER: visit end"), std::string::npos) << log;
  EXPECT_NE(log.find("BERT JOINER: visit end"), std::string::npos) << log;
  EXPECT_EQ(log.find("file error"), std::string::npos) << log;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".log" && name != "tvxdoor.log") continue;  // the test's
    EXPECT_EQ(st.st_gid, kGroup) << name;
    EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
  }
}

// The sysop's limits, set with doorsetup's switches, are what the door
// holds a caller to; a value out of range is refused and changes nothing.
TEST_F(DoorAttacks, SysopLimitsFromDoorsetup) {
  auto doorsetup = [&](const std::string& args) {
    std::string cmd = "cd '" + dir.string() + "' && '" + TVX_BIN_DIR + "/doorsetup' " + args + " >>setup.out 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  ASSERT_EQ(doorsetup("/ratings off"), 0);
  ASSERT_EQ(doorsetup("/waiting 2"), 0);
  ASSERT_EQ(doorsetup("/notes 1"), 0);
  EXPECT_EQ(doorsetup("/waiting 0"), 2);
  EXPECT_EQ(doorsetup("/notes many"), 2);
  EXPECT_EQ(read("TVXRATE.CFG"), "RATINGS=0\r\nWAITING=2\r\nNOTES=1\r\n");
  EXPECT_EQ(doorsetup("/notes"), 0);
  EXPECT_NE(read("setup.out").find("Notes one game holds waiting to be read: 1"), std::string::npos)
      << read("setup.out");

  caller("DOOR.SYS", "ANNA PLACER");
  door_proc d;
  ASSERT_NO_FATAL_FAILURE(start_linked(d, "DOOR.SYS"));
  for (int want : {1, 2, 0}) {
    ASSERT_TRUE(d.request(lnk::SendingNew, new_match(1, 1, 0, 10)));
    EXPECT_EQ(d.link_byte(), want);
  }
  ASSERT_TRUE(d.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(d.link_byte(), lnk::LOCK_TAKEN);
  ASSERT_TRUE(d.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(d.reply().empty());
  for (uint8_t want : {lnk::NOTE_STORED, lnk::NOTE_FILE_FULL}) {
    ASSERT_TRUE(d.request(lnk::MsgHeader, kNoteHeader));
    ASSERT_TRUE(d.request(lnk::MsgData, {'n', 'o', 't', 'e'}));
    EXPECT_EQ(d.link_byte(), want);
  }
  quit(d);
  EXPECT_EQ(read("MSGS0001.TVX").size(), service::MSG_HEADER_SIZE + 4u);
}

// Run by systemd (or sshd), the door's log lines go to standard error as
// well, for the journal; otherwise only to tvxdoor.log.
TEST_F(DoorAttacks, LogLinesReachTheJournalUnderSystemd) {
  caller("DOOR.SYS", "ANNA PLACER");
  for (bool systemd : {true, false}) {
    SCOPED_TRACE(systemd ? "systemd" : "plain");
    door_proc d;
    d.in_child = [systemd] {
      for (const char* v : {"JOURNAL_STREAM", "INVOCATION_ID", "SSH_CONNECTION"}) unsetenv(v);
      if (systemd) setenv("INVOCATION_ID", "0123456789abcdef", 1);
    };
    ASSERT_NO_FATAL_FAILURE(start_linked(d, "DOOR.SYS", systemd ? "journal.log" : "plain.log"));
    quit(d);
    std::string err = read(systemd ? "journal.log" : "plain.log");
    EXPECT_EQ(err.find("node 0 ANNA PLACER: visit start") != std::string::npos, systemd) << err;
    EXPECT_EQ(err.find("node 0 ANNA PLACER: visit end: Normal Quit to BBS") != std::string::npos, systemd) << err;
  }
  EXPECT_NE(read("tvxdoor.log").find("visit start"), std::string::npos);
}

// A forged position and win from the player on turn: refused by the
// rules, the record as it was, and the refusal a line of the door's log.
TEST_F(DoorAttacks, RefusedWritesAreLogged) {
  ASSERT_NO_FATAL_FAILURE(place_and_join());
  int seat = record(0).turn;
  ASSERT_TRUE(seat == 1 || seat == 2);
  const std::string before = master();
  door_proc d;
  ASSERT_NO_FATAL_FAILURE(start_linked(d, seat == 1 ? "a/DOOR.SYS" : "b/DOOR.SYS", "c.log"));
  ASSERT_TRUE(d.request(lnk::LockGame, {0, 0}));
  ASSERT_EQ(d.link_byte(), lnk::LOCK_TAKEN);
  ASSERT_TRUE(d.request(lnk::SendGame, {0, 0}));
  ASSERT_FALSE(d.reply().empty());
  ASSERT_TRUE(d.request(lnk::MainData, std::vector<uint8_t>(156, 0x66)));
  ASSERT_TRUE(d.request(lnk::SetWinner, {static_cast<uint8_t>(seat), 3}));
  settled(d);
  quit(d);
  service::game_record after = record(0), was{};
  service::decode_record(reinterpret_cast<const uint8_t*>(before.data()) + service::HEADER_SIZE, service::RECORD_SIZE,
                         &was);
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(std::memcmp(after.game_data, was.game_data, sizeof after.game_data), 0);
  std::string log = read("tvxdoor.log");
  const std::string who = seat == 1 ? "ANNA PLACER" : "BERT JOINER";
  EXPECT_NE(log.find(who + ": game 1: refused MainData: "), std::string::npos) << log;
  EXPECT_NE(log.find(who + ": game 1: refused SetWinner: "), std::string::npos) << log;
}

}  // namespace
