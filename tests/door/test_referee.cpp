// The door as referee, tried as a hostile caller would: a real tvxdoor on
// a pseudo-terminal and a hand-written client that speaks the link and is
// seated in a started game. Each forgery is refused: the record and the
// game's history stay as they were, and the door's log says so. A turn
// played by the rules is stored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "door/door_main.h"
#include "door_client.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "service/record.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;
using door_test::door_proc;
using rules::position;

const std::vector<uint8_t> kSlot = {0, 0};

struct forgery;

class DoorReferee : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_referee"};  // the test's own, removed after it
  fs::path dir{temp.path};
  void SetUp() override {
    config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
    cfg.max_games = 20;
    ASSERT_TRUE(config::write_door_config((dir / "TVXDOOR.CFG").string(), cfg));
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  }

  std::string read(const std::string& name) const { return tvxtest::read_all(dir / name); }
  // The game's record as the file holds it (write_time aside: a write of
  // the same record still stamps it).
  std::string record_bytes() const {
    std::string m = read("master.tvx");
    std::string r = m.size() >= 306 ? m.substr(6, 300) : "";
    if (r.size() == 300) std::memset(r.data() + 44, 0, 4);
    return r;
  }
  service::game_record record() const {
    std::string m = read("master.tvx");
    service::game_record r{};
    if (m.size() >= 306) service::decode_record(reinterpret_cast<const uint8_t*>(m.data()) + 6, 300, &r);
    return r;
  }

  // Anna (seat 1) against Bert in slot 0, `turn` on turn, the position as given.
  void write_game(int turn, int idle_days, const position& p, int turn_count = 2) {
    service::game_record g{};
    g.status = 1;
    g.player_count = 2;
    g.skill = 1;
    g.forfeit_days = 10;
    g.turn = static_cast<uint8_t>(turn);
    g.match_games = g.match_index = 1;
    g.group_first = 0;
    g.group_end = 1;
    g.turn_count = static_cast<int16_t>(turn_count);
    int32_t now = platform::local_now();
    g.write_time = now;
    g.turn_end_time[0] = now;
    g.turn_end_time[1] = now - idle_days * 86400;
    service::set_text(g.seat_name[0], service::NAME_SIZE, "ANNA PLACER");
    service::set_text(g.seat_name[1], service::NAME_SIZE, "BERT JOINER");
    rules::encode_block(p, g.game_data);
    std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * 20, '\0');
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    service::encode_header(service::master_header{2, 20, 0x70}, b);
    service::encode_record(g, b + service::HEADER_SIZE);
    std::ofstream(dir / "master.tvx", std::ios::binary) << bytes;
  }

  // A door for Anna, its dice given when `dice` is not empty; linked, the
  // game locked and loaded.
  void open_game(door_proc& d, const std::string& dice) {
    std::ofstream(dir / "TVXDICE.TST");  // the sysop's leave for test dice
    d.in_child = [dice] {
      if (!dice.empty()) setenv("TVX_DICE", dice.c_str(), 1);
    };
    ASSERT_TRUE(d.start(dir.string(), {(dir / "DOOR.SYS").string()}, 1, false, (dir / "door.log").string()));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
    ASSERT_TRUE(d.request(lnk::LockGame, kSlot));
    ASSERT_EQ(d.link_byte(), lnk::LOCK_TAKEN);
    ASSERT_TRUE(d.request(lnk::SendGame, kSlot));
    std::vector<uint8_t> rec = d.reply();
    ASSERT_EQ(rec.size(), static_cast<size_t>(lnk::GAME_REPLY_SIZE));
    ASSERT_EQ(rec[lnk::GAME_REPLY_FLAGS_AT] & lnk::DOOR_ROLLS, lnk::DOOR_ROLLS);
  }

  // Ends the visit; a reply-bearing request first shows the door has run
  // everything before it.
  void close_game(door_proc& d) {
    ASSERT_TRUE(d.request(lnk::SendMinsLeft));
    ASSERT_EQ(d.reply().size(), 4u);
    ASSERT_TRUE(d.request(lnk::UnlockGame, kSlot));
    ASSERT_TRUE(d.request(lnk::QuitProg));
    EXPECT_EQ(d.wait_exit(), 0);
  }

  // Runs one forgery against the stored game and checks it changed nothing.
  void check_refused(const forgery& a);
};

std::vector<uint8_t> block_of(const position& p) {
  std::vector<uint8_t> b(rules::BLOCK_SIZE);
  rules::encode_block(p, b.data());
  return b;
}

// The stored roll played by its first legal play.
position played(position p, int seat) {
  std::vector<rules::play> plays = rules::legal_plays(p.start_board, seat, p.dice[0], p.dice[1]);
  std::memcpy(p.board, plays.front().after, sizeof p.board);
  p.moves_left = 0;
  std::memset(p.dice_left, 0, sizeof p.dice_left);
  return p;
}

position stored_roll(int d0, int d1) {
  position p = rules::new_game();
  std::memcpy(p.start_board, p.board, sizeof p.board);
  p.dice[0] = static_cast<uint8_t>(d0);
  p.dice[1] = static_cast<uint8_t>(d1);
  p.moves_left = 2;
  p.turn_started = 1;
  return p;
}

// Sends a request and reads the dice RollDice answers.
std::vector<uint8_t> roll(door_proc& d) {
  if (!d.request(lnk::RollDice)) return {};
  return d.reply();
}

struct forgery {
  const char* what;
  int turn, idle_days;
  position stored;
  std::string dice;  // the door's rolls (TVX_DICE)
  // The caller's requests; `snap` is called where the record stands as it
  // must stay (after a roll the door stored, say).
  std::function<void(door_proc&, const std::function<void()>& snap)> act;
};

// Every forgery a caller can send, each from the stored game it meets.
std::vector<forgery> forgeries() {
  const position fresh = rules::new_game();
  return {
      {"a win of 192: cube 64 and a double in the block, then SetWinner", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         position p = rules::new_game();
         p.cube_value = 64;
         p.double_offered_by = 1;
         d.request(lnk::MainData, block_of(p));
         d.request(lnk::SetWinner, {1, 192});
       }},
      {"a win of 3 at move 0 without a position", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         d.request(lnk::SetWinner, {1, 3});
       }},
      {"sixteen checkers of one colour", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         position p = rules::new_game();
         p.board[5] = {1, 1};
         d.request(lnk::MainData, block_of(p));
       }},
      {"dice of the caller's choosing", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         position p = played(stored_roll(6, 6), 1);
         d.request(lnk::EndTurn);
         d.request(lnk::MainData, block_of(p));
       }},
      {"a play of other dice than the door rolled", 1, 0, fresh, "31",
       [](door_proc& d, const std::function<void()>& snap) {
         std::vector<uint8_t> dice = roll(d);
         EXPECT_EQ(dice, (std::vector<uint8_t>{3, 1}));
         snap();  // the roll is stored: it stays
         d.request(lnk::EndTurn);
         d.request(lnk::MainData, block_of(played(stored_roll(6, 5), 1)));
       }},
      {"a second roll in one turn", 1, 0, fresh, "31 66",
       [](door_proc& d, const std::function<void()>& snap) {
         roll(d);
         snap();
         EXPECT_EQ(roll(d), (std::vector<uint8_t>{0, 0}));
       }},
      {"a roll on the opponent's turn", 2, 0, fresh, "31",
       [](door_proc& d, const std::function<void()>&) {
         EXPECT_EQ(roll(d), (std::vector<uint8_t>{0, 0}));
       }},
      {"a checker moved on the opponent's stored roll", 2, 0, stored_roll(3, 1), "",
       [](door_proc& d, const std::function<void()>&) {
         d.request(lnk::EndTurn);
         d.request(lnk::MainData, block_of(played(stored_roll(3, 1), 1)));
       }},
      {"a forfeit claim before the forfeit days are over", 2, 9, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         position p = rules::new_game();
         p.winner = 1;
         p.end_reason = 1;
         p.notice_flags = 2;
         d.request(lnk::MainData, block_of(p));
         d.request(lnk::SetWinner, {1, 3});
       }},
      {"the opponent's resignation sent for him", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         position p = rules::new_game();
         p.winner = 1;
         p.end_reason = 1;
         d.request(lnk::MainData, block_of(p));
         d.request(lnk::SetWinner, {1, 3});
       }},
      {"an end of turn without a turn", 1, 0, fresh, "",
       [](door_proc& d, const std::function<void()>&) {
         d.request(lnk::EndTurn);
         d.request(lnk::MainData, block_of(rules::new_game()));
       }},
  };
}

void DoorReferee::check_refused(const forgery& a) {
  write_game(a.turn, a.idle_days, a.stored);
  fs::remove(dir / "tvxdoor.log");
  std::string must = record_bytes();
  std::string history = read("HIST0001.TVX");
  door_proc d;
  ASSERT_NO_FATAL_FAILURE(open_game(d, a.dice));
  a.act(d, [&] {
    ASSERT_TRUE(d.request(lnk::SendMinsLeft));  // the door has run what came before
    d.reply();
    must = record_bytes();
    history = read("HIST0001.TVX");
  });
  ASSERT_NO_FATAL_FAILURE(close_game(d));
  EXPECT_TRUE(record_bytes() == must) << "the record is unchanged";
  EXPECT_EQ(record().status, 1) << "the game goes on";
  EXPECT_EQ(read("HIST0001.TVX"), history) << "and so is its history";
  EXPECT_NE(read("tvxdoor.log").find("ANNA PLACER: game 1: refused "), std::string::npos) << "the refusal is logged:\n"
                                                                                          << read("tvxdoor.log");
}

TEST_F(DoorReferee, EveryForgeryIsRefusedAndChangesNothing) {
  for (const forgery& a : forgeries()) {
    SCOPED_TRACE(a.what);
    ASSERT_NO_FATAL_FAILURE(check_refused(a));
  }
}

// What the rules allow is stored: the door's roll played, the turn passed;
// a resignation scored by the door, whatever points the caller names.
TEST_F(DoorReferee, TurnsByTheRulesAreStoredWithTheDoorsResult) {
  write_game(1, 0, rules::new_game());
  {
    door_proc d;
    ASSERT_NO_FATAL_FAILURE(open_game(d, "52"));
    EXPECT_EQ(roll(d), (std::vector<uint8_t>{5, 2}));
    d.request(lnk::EndTurn);
    position p = played(stored_roll(5, 2), 1);
    d.request(lnk::MainData, block_of(p));
    ASSERT_NO_FATAL_FAILURE(close_game(d));
    service::game_record r = record();
    EXPECT_EQ(r.turn, 2);
    EXPECT_EQ(r.turn_count, 3);
    position got{};
    ASSERT_EQ(rules::decode_block(r.game_data, rules::BLOCK_SIZE, &got), rules::BLOCK_OK);
    EXPECT_TRUE(rules::same_board(got.board, p.board));
    EXPECT_EQ(read("tvxdoor.log").find("refused"), std::string::npos) << read("tvxdoor.log");
  }
  // Bert's turn, as Anna's door sees it on the next visit: Anna resigns on
  // her next turn instead, naming 1 point; the door counts a backgammon.
  write_game(1, 0, rules::new_game());
  {
    door_proc d;
    ASSERT_NO_FATAL_FAILURE(open_game(d, ""));
    position p = rules::new_game();
    p.winner = 2;
    p.end_reason = 1;
    d.request(lnk::MainData, block_of(p));
    d.request(lnk::SetWinner, {2, 1});
    ASSERT_NO_FATAL_FAILURE(close_game(d));
    service::game_record r = record();
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.turn, 2);
    EXPECT_EQ(r.points, 3) << "Bert's back checkers stand in Anna's home board";
    EXPECT_NE(read("HIST0001.TVX").find("W 2 3"), std::string::npos) << read("HIST0001.TVX");
  }
}

}  // namespace

// The door's test dice count only where the sysop has put TVXDICE.TST in its
// directory: a caller's variables in the door's environment choose nothing.
TEST(DoorTestDice, OnlyWhereTheSysopAllowsThem) {
  tvxtest::temp_dir tmp("tvxdice");
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  for (bool allowed : {false, true}) {
    if (allowed) std::ofstream(door::TEST_DICE_FILE);
    setenv("TVX_DICE", "11 11", 1);
    setenv("TVX_DICE_SEED", "7", 1);
    setenv("TVX_SEED", "7", 1);
    door::test_dice_only_by_the_sysop();
    EXPECT_EQ(std::getenv("TVX_DICE") != nullptr, allowed);
    EXPECT_EQ(std::getenv("TVX_DICE_SEED") != nullptr, allowed);
    EXPECT_EQ(std::getenv("TVX_SEED") != nullptr, allowed);
  }
  for (const char* v : {"TVX_DICE", "TVX_DICE_SEED", "TVX_SEED"}) unsetenv(v);
  ASSERT_EQ(chdir(here), 0);
}
