// tvxdoor /m driven through a pseudo-terminal as the sysop's console, on a
// master file prepared through the game service; a game locked by this test
// process stands for a caller playing on another node.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "door_client.h"
#include "config/league_config.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/host.h"
#include "service/league_slot.h"
#include "service/master.h"
#include "service/rankings.h"
#include "tests/common/test_files.h"

using door_test::door_proc;
namespace fs = std::filesystem;

namespace {

class DoorMaintenance : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_maint"};  // the test's own, removed after it
  fs::path dir{temp.path};
  void SetUp() override {
    service::service_init(dir.string() + "/", config::door_defaults(config::DOOR_SERVICE), "", false);
    ASSERT_TRUE(service::open_master());
    put_game(0, "JOHN SMITH", "MARY JONES");
    put_game(1, "John Smith", "JOHN SMITH");
    put_game(2, "JOHN SMITH", "BOB BROWN");
    put_game(3, "JOHN SMITH", "JOHN SMITH");
  }
  void TearDown() override {
    service::close_master();
    service::close_share();
  }
  void put_game(int slot, const char* a, const char* b) {
    service::game_record& r = service::current_record();
    r = service::game_record{};
    r.status = service::ST_PLAY;
    r.player_count = 2;
    r.msg_end = 36;
    r.msg_read[0] = 36;
    r.msg_read[1] = 18;
    service::set_text(r.seat_name[0], service::NAME_SIZE, a);
    service::set_text(r.seat_name[1], service::NAME_SIZE, b);
    service::write_record(slot);
    std::ofstream(service::message_path(slot), std::ios::binary) << std::string(36, 'm');
  }
  service::game_record get(int slot) {
    service::game_record r{};
    EXPECT_TRUE(service::read_record_into(slot, &r));
    return r;
  }
  static std::string plain(const std::string& s) {
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\x1b[78]"), "");
  }
  void run(door_proc& d) {
    ASSERT_TRUE(d.start(dir.string(), {"/m"}, 1, true));
    ASSERT_TRUE(wait_screen(d, "Press Enter when done."));
  }
  bool wait_screen(door_proc& d, const std::string& text, size_t from = 0) {
    int64_t end = door_test::now_ms() + 10000;
    while (door_test::now_ms() < end) {
      if (plain(d.screen.substr(std::min(from, d.screen.size()))).find(text) != std::string::npos) return true;
      d.read_some(100);
    }
    return false;
  }
  // Function 1, JOHN SMITH to JOHN Q SMITH, confirmed; what the screen shows then.
  std::string rename_john(door_proc& d) {
    run(d);
    step(d, "1", "Enter the player name to change");
    step(d, "JOHN SMITH\r", "Enter the new player name");
    step(d, "JOHN Q SMITH\r", "Proceed with change? (y/n)");
    step(d, "y", "Press any key to proceed.");
    return plain(d.screen);
  }
  void step(door_proc& d, const std::string& keys, const std::string& then) {
    size_t from = d.screen.size();
    d.key(keys);
    ASSERT_TRUE(wait_screen(d, then, from)) << "after " << keys << " no " << then << "\n" << plain(d.screen);
  }
};

}  // namespace

TEST_F(DoorMaintenance, RenameEverywhereSkipsALockedGameAndKeepsCase) {
  ASSERT_TRUE(service::lock_slot(3));   // game 4 is being played on another node
  door_proc d;
  std::string shown = rename_john(d);
  EXPECT_NE(shown.find("Game 4 is in use at this time."), std::string::npos);
  EXPECT_NE(shown.find("Name change made in 3 games."), std::string::npos) << shown;
  step(d, " ", "Press Enter when done.");
  d.key("\x1b");
  EXPECT_EQ(d.wait_exit(), 0);
  service::unlock_slot(3);
  EXPECT_STREQ(get(0).seat_name[0], "JOHN Q SMITH");
  EXPECT_STREQ(get(0).seat_name[1], "MARY JONES");
  EXPECT_STREQ(get(1).seat_name[0], "John Smith");   // mixed case is another name
  EXPECT_STREQ(get(1).seat_name[1], "JOHN Q SMITH");
  EXPECT_STREQ(get(2).seat_name[0], "JOHN Q SMITH");
  EXPECT_STREQ(get(3).seat_name[0], "JOHN SMITH");     // locked: left alone
  EXPECT_STREQ(get(3).seat_name[1], "JOHN SMITH");
  EXPECT_TRUE(fs::exists(dir / "rankings.asc"));      // rebuilt on leaving
}

// A name typed empty, or as blanks only, would make the player's seats free
// seats: the rename is refused. Trailing blanks are taken off, as the door
// takes them off a caller's name, so the new name is the caller's.
TEST_F(DoorMaintenance, RenameRefusesAnEmptyNameAndDropsTrailingBlanks) {
  const struct {
    const char* old_name;
    const char* new_name;
    const char* then;
  } cases[] = {
      {"JOHN SMITH", "", "a player name cannot be empty."},
      {"JOHN SMITH", "   ", "a player name cannot be empty."},
      {"", "JOHN Q SMITH", "a player name cannot be empty."},
      {"BOB BROWN  ", "BOB Q BROWN  ", "Proceed with change? (y/n)"},
      // A name as a UTF-8 host writes it, with bytes a drop file may hold.
      {"MARY JONES", "MAR\xc3\x8d" "A {J}", "Proceed with change? (y/n)"},
  };
  door_proc d;
  run(d);
  for (const auto& c : cases) {
    step(d, "1", "Enter the player name to change");
    step(d, std::string(c.old_name) + "\r", "Enter the new player name");
    step(d, std::string(c.new_name) + "\r", c.then);
    if (std::string(c.then).find("Proceed") == 0) step(d, "y", "Name change made in 1 games.");
    step(d, " ", "Press Enter when done.");
  }
  d.key("\x1b");
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_STREQ(get(0).seat_name[0], "JOHN SMITH");
  EXPECT_STREQ(get(3).seat_name[1], "JOHN SMITH");
  EXPECT_STREQ(get(2).seat_name[1], "BOB Q BROWN");
  EXPECT_STREQ(get(0).seat_name[1], "MAR\xc3\x8d" "A {J}");
}

// A three-game match, one game of which is being played on another node:
// none of its games is renamed, so the match never shows two names for
// one player; the games outside it are renamed.
TEST_F(DoorMaintenance, RenameChangesAWholeMatchOrNoneOfIt) {
  for (int slot = 4; slot < 7; slot++) {
    put_game(slot, "JOHN SMITH", "ANN LEE");
    service::read_record(slot);
    service::current_record().group_first = 4;
    service::current_record().group_end = 7;
    service::write_record(slot);
  }
  ASSERT_TRUE(service::lock_slot(5));
  door_proc d;
  std::string shown = rename_john(d);
  EXPECT_NE(shown.find("Game 6 is in use at this time."), std::string::npos) << shown;
  EXPECT_NE(shown.find("No game of its match has been changed."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Name change made in 5 games."), std::string::npos) << shown;
  step(d, " ", "Press Enter when done.");
  d.key("\x1b");
  EXPECT_EQ(d.wait_exit(), 0);
  service::unlock_slot(5);
  for (int slot = 4; slot < 7; slot++) EXPECT_STREQ(get(slot).seat_name[0], "JOHN SMITH") << slot;
  EXPECT_STREQ(get(3).seat_name[1], "JOHN Q SMITH");
}

TEST_F(DoorMaintenance, ClearMessagesAndResetOneGame) {
  door_proc d;
  run(d);
  step(d, "2", "to have the message file cleared.");
  step(d, "999\r", "to have the message file cleared.");   // out of range (200 games): asked again
  step(d, "\b\b\b2\r", "Proceed with clearing message file? (y/n)");
  step(d, "y", "Message file for game 2 has been cleared.");
  step(d, " ", "Press Enter when done.");
  step(d, "3", "to be reset as inactive.");
  step(d, "0\r", "to be reset as inactive.");
  step(d, "\b3\r", "Proceed with reset? (y/n)");
  step(d, "n", "Reset not done.");
  step(d, " ", "Press Enter when done.");
  step(d, "3", "to be reset as inactive.");
  step(d, "3\r", "Proceed with reset? (y/n)");
  step(d, "Y", "Game 3 has been reset.");
  step(d, " ", "Press Enter when done.");
  d.key("\r");
  EXPECT_EQ(d.wait_exit(), 0);
  service::game_record g2 = get(1);
  EXPECT_EQ(g2.msg_end, 0);
  EXPECT_EQ(g2.msg_read[0], 0);
  EXPECT_EQ(g2.msg_read[1], 0);
  EXPECT_STREQ(g2.seat_name[1], "JOHN SMITH");
  EXPECT_FALSE(fs::exists(service::message_path(1)));
  service::game_record g3 = get(2);
  EXPECT_EQ(g3.status, 0);
  EXPECT_EQ(g3.player_count, 0);
  EXPECT_STREQ(g3.seat_name[0], "");
  EXPECT_FALSE(fs::exists(service::message_path(2)));
  EXPECT_TRUE(fs::exists(service::message_path(0)));   // the other games keep theirs
  EXPECT_EQ(get(0).status, service::ST_PLAY);
}

// On a BBS in the league a league game in play is the hub's: a reset here
// would come back with the next exchange, without its history and notes.
// Once it has ended it is reset as any game.
TEST_F(DoorMaintenance, ALeagueGameInPlayIsNotReset) {
  config::league_config c;
  c.name = "Loopback League";
  c.id = 7;
  c.hub = "21:1/100";
  c.address = "21:1/101";
  c.inbound = (dir / "in").string();
  c.outbound = (dir / "out").string();
  ASSERT_TRUE(config::write_league_config((dir / config::LEAGUE_CONFIG_NAME).string(), c));
  for (int slot : {0, 1}) {
    service::game_record r = get(slot);
    service::mark_league(r, static_cast<uint32_t>(slot + 5), 0);
    if (slot == 1) r.status = service::ST_FINISHED;
    service::current_record() = r;
    service::write_record(slot);
  }
  door_proc d;
  run(d);
  step(d, "3", "to be reset as inactive.");
  step(d, "1\r", "Game 1 is a league game; only the league can end it. Not reset.");
  step(d, " ", "Press Enter when done.");
  step(d, "3", "to be reset as inactive.");
  step(d, "2\r", "Proceed with reset? (y/n)");
  step(d, "y", "Game 2 has been reset.");
  step(d, " ", "Press Enter when done.");
  d.key("\r");
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_EQ(get(0).status, service::ST_PLAY);
  EXPECT_TRUE(fs::exists(service::message_path(0)));
  EXPECT_EQ(get(1).status, service::ST_EMPTY);
}

TEST_F(DoorMaintenance, LockedGameIsNotClearedOrReset) {
  ASSERT_TRUE(service::lock_slot(0));
  door_proc d;
  run(d);
  step(d, "3", "to be reset as inactive.");
  step(d, "1\r", "Proceed with reset? (y/n)");
  step(d, "y", "Game 1 is in use at this time.");
  step(d, " ", "Press Enter when done.");
  step(d, "2", "to have the message file cleared.");
  step(d, "1\r", "Proceed with clearing message file? (y/n)");
  step(d, "y", "Game 1 is in use at this time.");
  step(d, " ", "Press Enter when done.");
  d.key("\x1b");
  EXPECT_EQ(d.wait_exit(), 0);
  service::unlock_slot(0);
  EXPECT_EQ(get(0).status, service::ST_PLAY);
  EXPECT_EQ(get(0).msg_end, 36);
  EXPECT_TRUE(fs::exists(service::message_path(0)));
}
