// Caller-relative status, the start-of-visit purge and the placement of
// new matches.
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

using StatusTest = ServiceTest;

struct status_case {
  const char* what;
  int stored;
  const char* p1;
  const char* p2;
  int turn;
  int64_t opponent_idle;  // seconds since the opponent's last end of turn
  int want;
};

TEST_F(StatusTest, CallerRelativeValues) {
  start(200);
  const int64_t F = 10 * 86400;  // forfeit_days 10
  const status_case cases[] = {
      {"empty", 0, nullptr, nullptr, 1, 0, 0},
      {"others in play", 1, "CAROL", "DAVE", 1, 0, -1},
      {"stored 3 is in play", 3, "CAROL", "DAVE", 1, 0, -1},
      {"my turn seat 1", 1, "ALICE", "BOB", 1, 0, 4},
      {"my turn seat 2", 1, "BOB", "alice", 2, 0, 4},
      {"opponent to move", 1, "ALICE", "BOB", 2, 0, 2},
      {"opponent idle exactly the limit", 1, "ALICE", "BOB", 2, F, 2},
      {"opponent idle one second more", 1, "ALICE", "BOB", 2, F + 1, 3},
      {"finished, mine", 5, "ALICE", "BOB", 1, 0, 5},
      {"finished, others'", 5, "CAROL", "BOB", 1, 0, -5},
      {"awaiting, mine", 6, "BOB", "ALICE", 1, 0, 6},
      {"needing, others'", 7, "CAROL", nullptr, 1, 0, -7},
      {"needing, my name in both seats", 7, "ALICE", "ALICE", 1, 0, -7},
      {"further game, mine", 8, "ALICE", nullptr, 1, 0, 8},
      {"expired", 9, "ALICE", "BOB", 1, 0, 9},
  };
  for (const status_case& c : cases) {
    game_record r{};
    if (c.p1) r = game(c.p1, c.p2, c.turn, c.stored);
    r.status = static_cast<int8_t>(c.stored);
    int opp = std::strcmp(c.p1 ? c.p1 : "", "ALICE") == 0 ? 1 : 0;
    r.turn_end_time[opp] = static_cast<int32_t>(visit_now() - c.opponent_idle);
    compute_status_of(r, 3);
    EXPECT_EQ(status_of(3), c.want) << c.what;
    EXPECT_EQ(r.status, c.want < 0 ? -c.want : c.want) << c.what;
  }
}

TEST_F(StatusTest, ActivityDay) {
  start(200);
  game_record r = game("ALICE", "BOB", 1);
  r.turn_end_time[0] = 5 * 86400 + 10;
  r.turn_end_time[1] = 7 * 86400 + 10;
  r.write_time = 9 * 86400;
  compute_status_of(r, 0);
  EXPECT_EQ(activity_day_of(0), 7);  // the later of the two turns
  r.status = 1;
  r.turn_end_time[0] = r.turn_end_time[1] = 100;
  compute_status_of(r, 0);
  EXPECT_EQ(activity_day_of(0), 9);  // no turn yet: the day it was written
  r.status = 9;
  r.finish_time = 3 * 86400 + 5;
  compute_status_of(r, 0);
  EXPECT_EQ(activity_day_of(0), 3);
}

// ---- the start-of-visit purge ----

struct purge_case {
  const char* what;
  int stored;
  int64_t age;  // seconds since the last write
  int want;     // stored status afterwards
};

TEST_F(StatusTest, PurgeRetiresByAge) {
  start(200);
  const int64_t D = 30 * 86400;  // delete_days 30
  const purge_case cases[] = {
      {"finished one day ago", 5, 86400, 5},
      {"finished one day and a second ago", 5, 86401, 9},
      {"in play, delete_days", 1, D, 1},
      {"in play, delete_days and a second", 1, D + 1, 0},
      {"stored 4, delete_days and a second", 4, D + 1, 0},
      {"awaiting", 6, D + 1, 0},
      {"needing", 7, D + 1, 0},
      {"further", 8, D + 1, 0},
      {"needing, fresh", 7, 86401, 7},
      {"expired stays", 9, D * 10, 9},
  };
  int32_t now = 0;
  int slot = 0;
  // The boundaries are exact to the second: should the clock tick between
  // storing the games and the visit, store them again.
  for (int attempt = 0; attempt < 5; attempt++) {
    now = platform::local_now();
    slot = 0;
    for (const purge_case& c : cases) {
      game_record r = game("ALICE", "BOB", 1, c.stored);
      r.write_time = static_cast<int32_t>(now - c.age);
      store(slot, r);
      write_all(message_path(slot), "note");
      slot++;
    }
    as("ALICE");
    if (visit_now() == now) break;
  }
  ASSERT_EQ(visit_now(), now);
  slot = 0;
  for (const purge_case& c : cases) {
    game_record r = stored(slot);
    EXPECT_EQ(r.status, c.want) << c.what;
    bool retired = c.want != c.stored && c.want != stored_state(static_cast<int8_t>(c.stored));
    EXPECT_EQ(platform::file_exists(message_path(slot).c_str()), !retired) << c.what;
    // The purge's write keeps the time of the last real write.
    EXPECT_EQ(r.write_time, static_cast<int32_t>(now - c.age)) << c.what;
    slot++;
  }
  EXPECT_EQ(status_of(1), 9);
  EXPECT_EQ(status_of(3), 0);
}

TEST_F(StatusTest, RetiredGameKeepsItsBoardAndNames) {
  // The purge scans slots without their game data; what it writes back
  // must still be the whole record, read again under the lock.
  start(200);
  int32_t now = platform::local_now();
  game_record r = game("ALICE", "BOB", 1, 5);
  r.write_time = now - 3 * 86400;
  for (int i = 0; i < GAME_DATA_SIZE; i++) r.game_data[i] = static_cast<uint8_t>(i * 7 + 1);
  store(199, r);  // the last slot: the end of the scan's buffer
  as("ALICE");
  game_record after = stored(199);
  EXPECT_EQ(after.status, 9);
  EXPECT_EQ(std::memcmp(after.game_data, r.game_data, GAME_DATA_SIZE), 0);
  EXPECT_STREQ(after.seat_name[1], "BOB");
  EXPECT_EQ(status_of(199), 9);
}

TEST_F(StatusTest, PurgeSkipsGamesLockedElsewhere) {
  start(200);
  int32_t now = platform::local_now();
  game_record r = game("ALICE", "BOB", 1, 1);
  r.write_time = now - 40 * 86400;
  store(4, r);
  store(5, r);
  // Another opener of the share file holds slot 4 (a caller on another node).
  int other = platform::file_open_shared((dir + "share.tvx").c_str(), platform::OPEN_READ);
  ASSERT_GE(other, 0);
  ASSERT_EQ(platform::lock_byte(other, 4), platform::LOCK_OK);
  as("ALICE");
  EXPECT_EQ(stored(4).status, 1);
  EXPECT_EQ(stored(5).status, 0);
  EXPECT_EQ(status_of(4), 4);  // still listed for its player
  platform::file_close(other);
  EXPECT_FALSE(lock_held_here(5));      // the probe's lock was released
}

// ---- placing a new match ----

std::vector<uint8_t> new_match(int games, int skill = 1, int refusal = 0, int forfeit = 10,
                               const char* password = "") {
  std::vector<uint8_t> b(22, 0);
  b[0] = 0xC8;  // the game count the terminal sends first; not read
  b[2] = static_cast<uint8_t>(skill);
  b[3] = static_cast<uint8_t>(games);
  b[5] = static_cast<uint8_t>(refusal);
  b[9] = static_cast<uint8_t>(forfeit);
  std::strncpy(reinterpret_cast<char*>(b.data() + 12), password, 9);
  return b;
}

TEST_F(StatusTest, PlacementThreeQuartersRule) {
  for (int occupied : {150, 151}) {
    start(200);
    for (int i = 0; i < occupied; i++) store(i, game("CAROL", "DAVE", 1));
    as("ALICE");
    reply r = send_bytes(lnk::SendingNew, new_match(1));
    EXPECT_EQ(r.byte, occupied == 150 ? 151 : 0) << occupied;
    TearDown();
    SetUp();
  }
}

TEST_F(StatusTest, PlacementTakesTheFirstFreeRun) {
  start(200);
  for (int i = 0; i < 9; i++) store(i, game("CAROL", "DAVE", 1));
  store(12, game("CAROL", "DAVE", 1));
  as("ALICE");
  reply r = send_bytes(lnk::SendingNew, new_match(3, 1, 1, 14, "PASS"));
  EXPECT_EQ(r.byte, 10);
  for (int s = 9; s < 12; s++) {
    game_record g = stored(s);
    EXPECT_EQ(g.status, s == 9 ? 7 : 8) << s;
    EXPECT_EQ(g.player_count, 1);
    EXPECT_EQ(g.caller_seat, 1);
    EXPECT_EQ(g.skill, 1);
    EXPECT_EQ(g.match_games, 3);
    EXPECT_EQ(g.refusal, 1);
    EXPECT_EQ(g.forfeit_days, 14);
    EXPECT_STREQ(g.password, "PASS");
    EXPECT_EQ(g.group_first, 9);
    EXPECT_EQ(g.group_end, 12);
    EXPECT_STREQ(g.seat_name[0], "ALICE");
    EXPECT_EQ(g.seat_name[1][0], 0);
    EXPECT_EQ(status_of(s), s == 9 ? 7 : 8);
  }
  EXPECT_FALSE(lock_held_here(CREATION_LOCK));
}

TEST_F(StatusTest, PlacementFallsBackToTheOldestExpiredRun) {
  start(200);
  // Only 198 and 199 are empty: too short for three games, and the end of
  // the file does not count. Runs of 0 or 9 are reused, oldest first.
  for (int i = 0; i < 198; i++) {
    game_record g = game("CAROL", "DAVE", 1, 9);
    g.finish_time = (i == 40 || i == 90 ? 5 : 50) * 86400;
    store(i, g);
  }
  as("ALICE");
  reply r = send_bytes(lnk::SendingNew, new_match(3));
  EXPECT_EQ(r.byte, 41);  // days equal at 40 and 90: the lower slot
  EXPECT_EQ(stored(40).status, 7);
  EXPECT_EQ(stored(42).status, 8);
  EXPECT_EQ(stored(43).status, 9);
}

TEST_F(StatusTest, PlacementRefusals) {
  start(200);
  // Nothing free of the size asked.
  for (int i = 0; i < 200; i += 2) store(i, game("CAROL", "DAVE", 1, 6));
  as("ALICE");
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(2)).byte, 0);
  // No games at all, or a request cut short: nothing is placed.
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(0)).byte, 0);
  std::vector<uint8_t> cut = new_match(1);
  cut.resize(10);
  EXPECT_EQ(send_bytes(lnk::SendingNew, cut).byte, 0);
  EXPECT_EQ(stored(1).status, 0);
  // Another node is placing a match.
  int other = platform::file_open_shared((dir + "share.tvx").c_str(), platform::OPEN_READ);
  ASSERT_EQ(platform::lock_byte(other, CREATION_LOCK), platform::LOCK_OK);
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(1)).byte, 0);
  platform::unlock_byte(other, CREATION_LOCK);
  EXPECT_NE(g_console.find("New game not begun: another node is beginning a game at this moment"),
            std::string::npos);
  EXPECT_NE(g_console.find("New game not begun: no run of 2 free games"), std::string::npos);
  // Another node holds the slot chosen: the next free one is taken.
  ASSERT_EQ(platform::lock_byte(other, 1), platform::LOCK_OK);
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(1)).byte, 4);
  EXPECT_EQ(stored(1).status, 0);
  platform::file_close(other);
  // Slots taken by other nodes since the visit began are passed over, and
  // the lobby's table shows them from then on.
  store(1, game("ERIN", nullptr, 1, 7));
  store(5, game("ERIN", nullptr, 1, 7));
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(1)).byte, 8);
  EXPECT_STREQ(stored(1).seat_name[0], "ERIN");
  EXPECT_STREQ(stored(5).seat_name[0], "ERIN");
  EXPECT_EQ(status_of(1), -7);
  EXPECT_EQ(status_of(5), -7);
  EXPECT_FALSE(lock_held_here(CREATION_LOCK));
}

// A node whose visit began before another node filled most of the free
// slots still finds the free ones left, however often it asks.
TEST_F(StatusTest, PlacementAfterAnotherNodeFilledTheFront) {
  start(200, "BERT");
  for (int i = 0; i < 120; i++) store(i, game("ANNA", nullptr, 1, 7));
  for (int tries = 0; tries < 3; tries++) {
    int game = send_bytes(lnk::SendingNew, new_match(1)).byte;
    EXPECT_EQ(game, 121 + tries);
  }
  EXPECT_EQ(status_of(0), -7);
  EXPECT_EQ(status_of(119), -7);
}

TEST_F(StatusTest, NewMatchReplyNeverReadsAsRefusedWhenBegun) {
  EXPECT_EQ(new_match_reply(0), 0);
  EXPECT_EQ(new_match_reply(10), 10);
  EXPECT_EQ(new_match_reply(255), 255);
  EXPECT_EQ(new_match_reply(256), 0xFF);
  EXPECT_EQ(new_match_reply(257), 1);
  EXPECT_EQ(new_match_reply(512), 0xFF);
  start(300);
  for (int i = 0; i < 255; i++) store(i, game("CAROL", "DAVE", 1, 9));
  as("ALICE");
  EXPECT_EQ(send_bytes(lnk::SendingNew, new_match(1)).byte, 0xFF);
  EXPECT_EQ(stored(255).status, 7);
}

}  // namespace
