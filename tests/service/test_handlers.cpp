// The request handlers: the lobby's requests, joining, refusing,
// accepting and starting matches, turns, the end of a game, and every
// access check and bad slot a caller can send.
#include <cstring>
#include <functional>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rnd.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "link/payloads.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

using HandlerTest = ServiceTest;

// Builds the SendingNew request byte by byte instead of through lnk::encode_new_game, so these
// tests also hold the wire layout in place: the number of games at byte 3, the right of refusal at
// byte 5. Bytes not set here go out as zero.
std::vector<uint8_t> new_match(int games, int refusal = 0) {
  std::vector<uint8_t> b(22, 0);
  b[2] = 1;
  b[3] = static_cast<uint8_t>(games);
  b[5] = static_cast<uint8_t>(refusal);
  b[9] = 10;
  return b;
}

// Checks the two replies at fixed offsets. The basics are 16-bit numbers from byte 0 followed by
// the caller's name at byte 6; the status has one signed byte per slot, so a file of 250 slots
// gives 250 bytes.
TEST_F(HandlerTest, SendBasicsAndStatus) {
  start(250, "Alice Smith");
  reply r = send(lnk::SendBasics);
  ASSERT_EQ(r.data.size(), 78u);
  EXPECT_EQ(r.code, lnk::SendBasics);
  EXPECT_EQ(get_s16(r.data.data()), 250);
  EXPECT_EQ(get_s16(r.data.data() + 2), 1);
  EXPECT_EQ(get_s16(r.data.data() + 4), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data.data() + 6), "Alice Smith");
  // The name's field runs from byte 6 to byte 31, 26 bytes; what follows must be zero, so that no
  // stale memory goes out with the reply.
  for (int i = 32; i < 78; i++) EXPECT_EQ(r.data[i], 0);
  // The status as the file has it at the request: a game of others finished
  // (and one where it is Alice's turn) since the visit began.
  store(7, game("Bob Jones", "Carol King", 1, service::ST_FINISHED));
  store(9, game("Bob Jones", "Alice Smith", 2));
  r = send(lnk::SendStatus);
  ASSERT_EQ(r.data.size(), 250u);
  // The sign tells whether the caller has a seat: the finished game of two others is -5, the game
  // where Alice is on turn is 4, and the empty slot between them is 0. The bytes must be read as
  // signed for this.
  EXPECT_EQ(static_cast<int8_t>(r.data[7]), -5);
  EXPECT_EQ(static_cast<int8_t>(r.data[9]), 4);
  EXPECT_EQ(static_cast<int8_t>(r.data[8]), 0);
}

TEST_F(HandlerTest, SendGameSetsSeatAndOldMatchFields) {
  start(200);
  // The two names differ only in case, so both seats match the caller. The later seat wins, and
  // since it is also the seat on turn the reply's status becomes 4.
  game_record g = game("ALICE", "alice", 2);
  // A record with zero in both match fields must be shown as game 1 of a match of 1, so that a
  // client never has to deal with "game 0 of 0".
  g.match_games = 0;
  g.match_index = 0;
  store(3, g);
  reply r = send_slot(lnk::SendGame, 3);
  ASSERT_EQ(r.data.size(), 137u);
  EXPECT_EQ(r.data[lnk::GAME_REPLY_FLAGS_AT], lnk::DOOR_ROLLS) << "the door rolls the dice";
  EXPECT_EQ(r.data[rec_off::caller_seat], 2);  // the last seat with the caller's name
  EXPECT_EQ(r.data[rec_off::status], 4);
  EXPECT_EQ(r.data[rec_off::match_games], 1);
  EXPECT_EQ(r.data[rec_off::match_index], 1);
  EXPECT_EQ(current_slot(), 3);
}

// Follows a match through its states: placed by Alice, joined by Bob, then started by Alice's
// successor request ChangeWait. A change made through the first slot has to reach the three
// records of the group.
TEST_F(HandlerTest, JoinAndStartAThreeGameMatch) {
  start(200);
  // The answer is the first slot plus one, which leaves 0 free to mean a refused request; 1 is
  // therefore slot 0.
  ASSERT_EQ(send_bytes(lnk::SendingNew, new_match(3)).byte, 1);
  as("BOB");
  // Status 7 with the sign turned, because Bob has no seat yet; for the same reason the SendGame
  // below reports seat 0.
  EXPECT_EQ(status_of(0), -7);
  EXPECT_EQ(send_slot(lnk::SendGame, 0).data[rec_off::caller_seat], 0);
  send_slot(lnk::ChangeJoin, 0);
  for (int s = 0; s < 3; s++) {
    game_record g = stored(s);
    // The first game of a match waiting to start holds 7 and the further ones 8, so the match can
    // be told from its followers in the file.
    EXPECT_EQ(g.status, s == 0 ? 7 : 8);
    EXPECT_EQ(g.player_count, 2);
    EXPECT_STREQ(g.seat_name[1], "BOB");
  }
  reply r = send_slot(lnk::SendGame, 0);
  EXPECT_EQ(r.data[rec_off::caller_seat], 2);
  // The door's test setting: first movers foreseen from its own generator.
  setenv("TVX_DICE_SEED", "1", 1);
  // The expected seats are drawn first and the generator is then put back to the same state. This
  // works because ChangeWait makes the same draws in the same order: one random(2) for each game,
  // from the first slot up. An extra draw in the handler would shift the results.
  platform::srand_state(99);
  int want[3];
  for (int& t : want) t = platform::random(2) + 1;
  platform::srand_state(99);
  send_slot(lnk::ChangeWait, 0);
  // The environment belongs to the whole process; left set, the variable would still be there for
  // the tests that run after this one.
  unsetenv("TVX_DICE_SEED");
  for (int s = 0; s < 3; s++) {
    game_record g = stored(s);
    EXPECT_EQ(stored_state(g.status), 1) << s;
    EXPECT_EQ(g.match_index, s + 1);
    EXPECT_EQ(g.turn, want[s]) << "each game draws its own first mover";
    EXPECT_EQ(g.turn_count, 2);
    // The dates say that nobody has played yet (year 1900, day 0), but the time of seat 2's last
    // turn is set all the same, since a player's idle days are counted from that time.
    EXPECT_EQ(g.turn_end_date[0].year, 1900);
    EXPECT_EQ(g.turn_end_date[1].day, 0);
    EXPECT_NE(g.turn_end_time[1], 0);
    EXPECT_NE(g.start_date.year, 0);
  }
}

// Stores matches that are ready to start instead of joining them by request, then starts each one
// and notes which of the eight patterns of first movers came up.
TEST_F(HandlerTest, FirstMoversAreIndependentAcrossGames) {
  // Over many matches every pattern of first movers occurs (the door draws
  // them from the system's generator: 200 matches miss one of the eight
  // patterns about once in 10^11 runs).
  start(2000);
  bool seen[8] = {};
  for (int m = 0; m < 200; m++) {
    // Match m takes slots 3m to 3m+2, so the last one, m = 199, ends at slot 599, well inside the
    // 2000 slots.
    int first = m * 3;
    game_record g = game("ALICE", "BOB", 1, 7);
    g.group_first = static_cast<int16_t>(first);
    g.group_end = static_cast<int16_t>(first + 3);
    g.match_games = 3;
    store(first, g);
    g.status = 8;
    store(first + 1, g);
    store(first + 2, g);
    send_slot(lnk::SendGame, first);
    send_slot(lnk::ChangeWait, first);
    int bits = 0;
    // Bit s is set when seat 2 moves first in game s. First movers 2, 1, 2 give 1 + 4 = 5.
    for (int s = 0; s < 3; s++) bits |= (stored(first + s).turn - 1) << s;
    seen[bits] = true;
  }
  for (int b = 0; b < 8; b++) EXPECT_TRUE(seen[b]) << b;
}

// ChangeJoin works both ways: a caller without a seat joins, a caller with one leaves. Here the
// sole player leaves, and the three slots must become empty together, or games without players
// would stay in the file.
TEST_F(HandlerTest, LeavingTheOnlySeatEmptiesTheGroup) {
  start(200);
  send_bytes(lnk::SendingNew, new_match(3));
  as("ALICE");
  // The game is loaded before it is changed, because ChangeJoin is taken for the loaded slot and
  // refused for another one.
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  for (int s = 0; s < 3; s++) EXPECT_EQ(stored(s).status, 0) << s;
  EXPECT_EQ(status_of(2), 0);
}

// A game with a single player keeps that player in seat 1. When Alice leaves, Bob moves there and
// seat 2 is cleared, and the game stays open at 7 for someone new.
TEST_F(HandlerTest, OriginatorLeavingHandsSeatOneOn) {
  start(200);
  store(0, game("ALICE", "BOB", 1, 7));
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  game_record g = stored(0);
  EXPECT_EQ(g.player_count, 1);
  EXPECT_STREQ(g.seat_name[0], "BOB");
  EXPECT_EQ(g.seat_name[1][0], 0);
  EXPECT_EQ(g.status, 7);
}

// Takes a match with right of refusal round the full circle: joined, put up for acceptance (6),
// refused (back to 7), joined again and accepted (1). Only the originator, in seat 1, may accept
// or refuse.
TEST_F(HandlerTest, RefusalCycle) {
  start(200);
  send_bytes(lnk::SendingNew, new_match(2, 1));
  as("BOB");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetRefusable, 0);
  // Only the first game changes to 6; the second stays at 8 and is carried along when the match is
  // accepted or refused.
  EXPECT_EQ(stored(0).status, 6);
  EXPECT_EQ(stored(1).status, 8);
  // The joiner cannot accept himself.
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeWait, 0);
  EXPECT_EQ(stored(0).status, 6);
  as("ALICE");
  EXPECT_EQ(status_of(0), 6);
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetWaiting, 0);
  game_record g = stored(0);
  EXPECT_EQ(g.status, 7);
  EXPECT_EQ(g.player_count, 1);
  EXPECT_STREQ(g.seat_name[1], "BOB");  // left in its seat, no longer counted
  // Joined again and accepted this time.
  as("BOB");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetRefusable, 0);
  as("ALICE");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeWait, 0);
  EXPECT_EQ(stored_state(stored(0).status), 1);
  EXPECT_EQ(stored_state(stored(1).status), 1);
}

// Extends the refusal cycle to the further games of a match, whose player count has to go down
// together with the first game's.
TEST_F(HandlerTest, RefusedOpponentLeavesEveryGameOfTheMatch) {
  // A refused opponent of a three-game match is a player of none of its
  // games any more: the further games do not count among his unfinished
  // games, and are written (and so age) with the first one.
  start(200);
  send_bytes(lnk::SendingNew, new_match(3, 1));
  as("BOB");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetRefusable, 0);
  as("ALICE");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetWaiting, 0);
  for (int slot = 0; slot < 3; slot++) {
    game_record g = stored(slot);
    EXPECT_EQ(g.status, slot == 0 ? 7 : 8) << slot;
    EXPECT_EQ(g.player_count, 1) << slot;
  }
  as("BOB");
  // Bob's name may still stand in seat 2 after the refusal, so it is the player count that
  // decides. A negative status shows he is no longer taken for a player.
  for (int slot = 0; slot < 3; slot++) EXPECT_LT(status_of(slot), 0) << slot;
  // Another caller joins and the match starts with all three games.
  as("CAROL");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::SetRefusable, 0);
  as("ALICE");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeWait, 0);
  for (int slot = 0; slot < 3; slot++) {
    // Carol's name must have replaced Bob's in all three records; a game that kept the old name
    // would start with the refused player in it.
    EXPECT_EQ(stored_state(stored(slot).status), 1) << slot;
    EXPECT_STREQ(stored(slot).seat_name[1], "CAROL") << slot;
  }
}

// The other side of the refusal cycle: here the joiner withdraws before the answer. The same
// ChangeJoin takes him out, and the game must fall back from 6 to 7, or it would wait for an
// answer about a player who has gone.
TEST_F(HandlerTest, JoinerLeavingAnAwaitingGameLeavesItNeedingAPlayer) {
  start(200);
  store(0, game("ALICE", "BOB", 1, 6));
  as("BOB");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeJoin, 0);
  game_record g = stored(0);
  EXPECT_EQ(g.status, 7);
  EXPECT_EQ(g.player_count, 1);
}

TEST_F(HandlerTest, ChangeWaitWithOnePlayerDoesNothing) {
  start(200);
  send_bytes(lnk::SendingNew, new_match(1));
  // The whole file is compared, not just the status, so that even a changed time of writing would
  // show.
  std::string before = read_all(dir + "master.tvx");
  send_slot(lnk::SendGame, 0);
  send_slot(lnk::ChangeWait, 0);
  EXPECT_TRUE(read_all(dir + "master.tvx") == before);
}

// Plays a turn in the order the clients use: roll and play, EndTurn, then MainData with the
// resulting position. The turn is seen to have passed before the position arrives.
TEST_F(HandlerTest, EndTurnAndMainData) {
  start(200);
  store(2, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 2);
  std::vector<uint8_t> block = ServiceTest::block(played(2, 1));
  send(lnk::EndTurn);
  EXPECT_EQ(status_of(2), 2);  // now the opponent's turn
  send_bytes(lnk::MainData, block);
  game_record g = stored(2);
  EXPECT_EQ(g.turn, 2);
  EXPECT_EQ(g.turn_count, 3);
  EXPECT_NE(g.turn_end_date[0].year, 0);
  EXPECT_NE(g.turn_end_time[0], 0);
  // Only the seat that played gets a new date and time; Bob's must stay as they were, because his
  // idle days are counted from his own.
  EXPECT_EQ(g.turn_end_date[1].year, 0);
  EXPECT_EQ(0, std::memcmp(g.game_data, block.data(), 156));
  // MainData carries 156 bytes while the record's game data is 164, so the last eight are not the
  // caller's to write. SendMain below does return the full 164.
  EXPECT_EQ(g.game_data[156], 0);
  reply r = send(lnk::SendMain);
  EXPECT_EQ(r.code, lnk::MainData);
  ASSERT_EQ(r.data.size(), 164u);
  EXPECT_EQ(0, std::memcmp(r.data.data(), block.data(), 156));
}

// Sends 1200 bytes where 156 are expected. With records of 300 bytes, copying the request as it
// came would run from slot 2 over slot 3 and beyond.
TEST_F(HandlerTest, OverlongMainDataStopsAtTheGameData) {
  start(200);
  game_record g = game("ALICE", "BOB", 1);
  store(2, g);
  store(3, g);
  send_slot(lnk::SendGame, 2);
  std::vector<uint8_t> big = block(played(2, 1));
  // The filler is not zero, so that a single byte copied too many shows in the eight bytes checked
  // below.
  big.resize(1200, 0x77);
  send_bytes(lnk::MainData, big);
  game_record after = stored(2);
  EXPECT_EQ(0, std::memcmp(after.game_data, big.data(), 156));
  for (int i = 156; i < 164; i++) EXPECT_EQ(after.game_data[i], 0) << "the file's own bytes";
  EXPECT_STREQ(stored(3).seat_name[0], "ALICE");
  // The header takes 6 bytes and a record 300: 6 + 300 * 200 = 60006. A write past the end of the
  // file would make it longer.
  EXPECT_EQ(read_all(dir + "master.tvx").size(), 6u + 300u * 200u);
}

// In a finished game the turn field holds the winner's seat. The EndTurn and the repeated MainData
// that come after the result must therefore not pass the turn, or the win would go to the other
// player.
TEST_F(HandlerTest, EndTurnOnAFinishedGameKeepsTheWinner) {
  start(200);
  game_record g = game("ALICE", "BOB", 1);
  store(1, g);
  send_slot(lnk::SendGame, 1);
  rules::position resigned = position(1);  // Alice resigns on her turn
  resigned.winner = 2;
  resigned.end_reason = 1;
  send_bytes(lnk::MainData, block(resigned));
  send(lnk::SetWinner, {2, 3});
  send(lnk::EndTurn);
  send_bytes(lnk::MainData, block(resigned));
  game_record after = stored(1);
  EXPECT_EQ(after.status, 5);
  EXPECT_EQ(after.points, 3) << "a backgammon: Bob's back checkers are in Alice's home board";
  EXPECT_EQ(after.turn, 2);
  EXPECT_EQ(after.turn_count, 3);
  EXPECT_NE(after.turn_end_time[0], g.turn_end_time[0] - 1);
}

// Uses the highest score possible, cube 64 times 3 for a backgammon = 192. It is above 127, so it
// comes out right only if the points are kept and read as an unsigned byte at each stage: record,
// rankings and match reply.
TEST_F(HandlerTest, SetWinnerStoresHighCubePoints) {
  start(200);
  // Bob, on turn at cube 64 before his roll, resigns at the start: a
  // backgammon for Alice.
  game_record high = game("ALICE", "BOB", 2);
  rules::position p = rules::new_game();
  p.cube_value = 64;
  p.cube_owner = 2;
  rules::encode_block(p, high.game_data);
  store(0, high);
  as("BOB");
  send_slot(lnk::SendGame, 0);
  // Bob is on turn, so his resignation names seat 1 as the winner.
  p.winner = 1;
  p.end_reason = 1;
  send_bytes(lnk::MainData, block(p));
  send(lnk::SetWinner, {1, 192});
  game_record g = stored(0);
  EXPECT_EQ(g.status, 5);
  EXPECT_EQ(g.turn, 1);
  EXPECT_EQ(g.points, 192);
  EXPECT_NE(g.finish_time, 0);
  EXPECT_EQ(status_of(0), 5);
  EXPECT_EQ(current_record().caller_seat, 2);  // the current game keeps its caller's seat
  EXPECT_NE(read_all(dir + "rankings.asc").find("192 ALICE"), std::string::npos);
  reply r = send(lnk::MatchStatus);
  ASSERT_EQ(r.data.size(), 2u);
  // A match of one game gives one pair of bytes, and the second of the pair is the points.
  EXPECT_EQ(r.data[1], 192);
}

TEST_F(HandlerTest, MatchStatusListsTheGroup) {
  start(200);
  for (int s = 4; s < 7; s++) {
    game_record g = game("ALICE", "BOB", s % 2 + 1, s == 5 ? 5 : 1);
    g.group_first = 4;
    g.group_end = 7;
    g.match_games = 3;
    g.points = static_cast<uint8_t>(s == 5 ? 4 : 0);
    store(s, g);
  }
  send_slot(lnk::SendGame, 5);
  reply r = send(lnk::MatchStatus);
  // Two bytes for each game, turn and points, in slot order. Slot 4 gives 1, 0; slot 5, finished,
  // gives its winner 2 and 4 points; slot 6 gives 1, 0.
  EXPECT_EQ(r.data, (std::vector<uint8_t>{1, 0, 2, 4, 1, 0}));
  // The reply covers the whole group, yet the loaded game must stay slot 5, since later requests
  // act on it.
  EXPECT_EQ(current_slot(), 5);
}

// FindInactive answers with another game that has waited longer for the caller, as slot plus one,
// or 0 for none. Alice has seat 1, so of the games below slot 9 is not waiting for her.
TEST_F(HandlerTest, FindInactive) {
  start(200);
  struct { int slot, day, turn; } games[] = {{2, 10, 1}, {5, 20, 1}, {7, 11, 1}, {9, 12, 2}};
  for (auto& g : games) {
    game_record r = game("ALICE", "BOB", g.turn);
    r.turn_end_time[0] = r.turn_end_time[1] = g.day * 86400 + 5;
    r.forfeit_days = 255;
    store(g.slot, r);
  }
  as("ALICE");
  // From slot 5 (day 20) and slot 9 (day 12) the answer is slot 2 (day 10), sent as 3. From slot 7
  // (day 11) it is 0: slot 2 is only one day older there, which is not enough, while the two days
  // from slot 9 are.
  struct { int current, want; } cases[] = {{5, 3}, {2, 0}, {7, 0}, {9, 3}};
  for (auto& c : cases) {
    send_slot(lnk::SendGame, c.current);
    reply r = send(lnk::FindInactive);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(get_s16(r.data.data()), c.want) << c.current;
  }
}

// LockGame answers 1 when the caller has the lock and 2 when he cannot have it. The lock of a slot
// is the byte of the same number in share.tvx.
TEST_F(HandlerTest, LocksAndMinutes) {
  start(200);
  EXPECT_EQ(send_slot(lnk::LockGame, 3).byte, 1);
  EXPECT_EQ(send_slot(lnk::LockGame, 3).byte, 1);  // our own lock
  // A second descriptor on the share file plays the part of another node: it must find slot 3
  // held, and its own lock on slot 4 must keep the service out.
  int other = platform::file_open_shared((dir + "share.tvx").c_str(), platform::OPEN_READ);
  EXPECT_EQ(platform::lock_byte(other, 3), platform::LOCK_HELD);
  ASSERT_EQ(platform::lock_byte(other, 4), platform::LOCK_OK);
  EXPECT_EQ(send_slot(lnk::LockGame, 4).byte, 2);
  send_slot(lnk::UnlockGame, 3);
  EXPECT_EQ(platform::lock_byte(other, 3), platform::LOCK_OK);
  platform::file_close(other);
  // Slots outside the file, and the creation lock, are never a caller's.
  EXPECT_EQ(send_slot(lnk::LockGame, 200).byte, 2);
  EXPECT_EQ(send_slot(lnk::LockGame, -1).byte, 2);
  reply r = send(lnk::SendMinsLeft);
  ASSERT_EQ(r.data.size(), 4u);
  as("ALICE", true);
  r = send(lnk::SendMinsLeft);
  EXPECT_EQ(get_s16(r.data.data()), 10);
  EXPECT_EQ(get_s16(r.data.data() + 2), 20);
}

// Fixes the review's layout: 17 bytes of numbers, then the two names in fields of 26 bytes at 17
// and 43. These end at byte 69, and the two bytes after them tell how the game ended.
TEST_F(HandlerTest, ReviewReply) {
  start(200);
  game_record g = game("A VERY LONG PLAYER NAME", "BOB", 2, 5);
  g.points = 130;
  g.match_index = 2;
  g.match_games = 3;
  g.turn_count = 0x0123;
  g.turn_end_date[0] = {2026, 21, 12};
  g.turn_end_date[1] = {1900, 0, 0};
  store(8, g);
  // A mark in the loaded record: if the review were read into the current game, this 7 would be
  // gone at the check further down.
  current_record().turn = 7;
  send(lnk::OpenMaster);
  reply r = send_slot(lnk::SendReview, 8);
  send(lnk::CloseMaster);
  ASSERT_EQ(r.data.size(), 71u);
  std::vector<uint8_t> head(r.data.begin(), r.data.begin() + 17);
  // Numbers of two bytes have the low byte first: turn count 0x0123 goes as 23 01, the year 2026
  // (0x07EA) as EA 07 and 1900 (0x076C) as 6C 07. The 130 points need an unsigned byte.
  EXPECT_EQ(head, (std::vector<uint8_t>{5, 1, 10, 2, 130, 2, 3, 0x23, 0x01, 0xEA, 0x07, 21, 12, 0x6C, 0x07, 0, 0}));
  // The name is cut to 14 characters although its field has room for 26; the rest of the field
  // must be zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data() + 17)), "A VERY LONG PL");
  for (int i = 17 + 14; i < 43; i++) EXPECT_EQ(r.data[i], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data.data() + 43), "BOB");
  EXPECT_EQ(current_record().turn, 7);  // the review leaves the current game alone
  // An empty slot still gets a full reply, with status 0 in the first byte.
  r = send_slot(lnk::SendReview, 3);
  EXPECT_EQ(r.data[0], 0);
  store(9, game("CAROL", "DAVE", 1));
  r = send_slot(lnk::SendReview, 9);  // without OpenMaster too
  EXPECT_EQ(r.data[0], 1);
}

// How a game ended travels after the review's 69 bytes, with news for the
// player whose opponent's act ended it, until that player says it was seen.
TEST_F(HandlerTest, ReviewTellsHowAGameEndedAndWhomOnce) {
  using rules::position;
  struct end_case {
    const char* what;
    int turn;          // Alice (seat 1) plays on her turn, or claims on Bob's
    std::function<void(position*)> stored, sent;
    int winner, end;   // the result and GAME_END_*
    const char* told;  // the caller who is told, in the review's news
  };
  // Alice acts in each case, so Bob is the one to be told. A drop shows only as a winner while a
  // double was offered; a resignation carries end_reason 1 and a claim end_reason 2.
  const end_case cases[] = {
      {"Alice drops Bob's double", 1, [](position* p) { p->double_offered_by = 2; },
       [](position* p) { p->winner = 2; }, 2, lnk::GAME_END_DROPPED, "BOB"},
      {"Alice resigns", 1, [](position*) {}, [](position* p) { p->winner = 2; p->end_reason = 1; }, 2,
       lnk::GAME_END_RESIGNED, "BOB"},
      {"Alice claims the idle Bob's game", 2, [](position*) {},
       [](position* p) { p->winner = 1; p->end_reason = 2; p->notice_flags = 2; }, 1, lnk::GAME_END_FORFEIT, "BOB"},
  };
  // Each review is made as a new visit, so what it shows must have been kept in the master file
  // and not merely in the memory of the visit that ended the game.
  auto review = [&](const char* caller) {
    as(caller);
    reply r = send_slot(lnk::SendReview, 0);
    EXPECT_EQ(r.data.size(), static_cast<size_t>(lnk::REVIEW_REPLY_SIZE));
    return lnk::decode_review(r.data.data(), static_cast<int>(r.data.size()));
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    start(200);
    game_record g = game("ALICE", "BOB", c.turn);
    g.turn_end_time[1] -= 11 * 86400;  // Bob idle past the forfeit days
    position st = rules::new_game();
    c.stored(&st);
    rules::encode_block(st, g.game_data);
    store(0, g);
    EXPECT_EQ(review("BOB").end, lnk::GAME_END_NONE) << "in play";
    as("ALICE");
    send_slot(lnk::SendGame, 0);
    position p = st;
    c.sent(&p);
    send_bytes(lnk::MainData, block(p));
    // The points sent are simply those the record has at that moment. They need not be right,
    // because the service works out its own.
    send(lnk::SetWinner, {static_cast<uint8_t>(c.winner), stored(0).points});
    send_slot(lnk::UnlockGame, 0);
    ASSERT_EQ(stored(0).status, ST_FINISHED);
    ASSERT_EQ(stored(0).turn, c.winner);
    const char* other = std::strcmp(c.told, "BOB") == 0 ? "ALICE" : "BOB";
    lnk::review_reply v = review(other);
    EXPECT_EQ(v.end, c.end);
    EXPECT_FALSE(v.news) << "the player who ended it knows";
    send_slot(lnk::ResultSeen, 0);  // not the other player's to clear
    v = review(c.told);
    EXPECT_EQ(v.end, c.end);
    EXPECT_TRUE(v.news);
    EXPECT_TRUE(review(c.told).news) << "until seen";
    // Marking the result as seen writes to the record but must leave its write_time alone;
    // otherwise looking at a finished game would keep it in the file longer.
    int32_t written = stored(0).write_time;
    send_slot(lnk::ResultSeen, 0);
    v = review(c.told);
    EXPECT_EQ(v.end, c.end) << "still how it ended";
    EXPECT_FALSE(v.news) << "told once";
    EXPECT_EQ(stored(0).write_time, written) << "the finished game ages as before";
    // Gives the next case a fresh directory and service. The SetUp that follows is needed too,
    // because gtest calls TearDown once more after the test body.
    TearDown();
    SetUp();
  }
  // A game borne off brings no news; a door of the original table sends
  // 69 bytes, which read as nothing known.
  start(200);
  game_record g = game("ALICE", "BOB", 1, ST_FINISHED);
  position off = rules::new_game();
  // Takes seat 1's checkers off the board and puts all fifteen on its tray, so that the position
  // itself shows a game won by bearing off.
  for (rules::slot& sl : off.board)
    if (sl.owner == 1) sl = {0, 0};
  off.board[rules::tray_of(1)] = {15, 1};
  off.winner = 1;
  rules::encode_block(off, g.game_data);
  // News for Bob is set in the record on purpose: a game borne off must not report it, whatever
  // the field holds.
  g.result_news = 2;
  store(0, g);
  lnk::review_reply v = review("BOB");
  EXPECT_EQ(v.end, lnk::GAME_END_BORNE_OFF);
  EXPECT_FALSE(v.news);
  reply r = send_slot(lnk::SendReview, 0);
  // Decoding the same reply at its first 69 bytes must ignore the two further bytes, even though
  // they are there in memory.
  EXPECT_FALSE(lnk::decode_review(r.data.data(), lnk::REVIEW_ORIGINAL_SIZE).news);
  EXPECT_EQ(lnk::decode_review(r.data.data(), lnk::REVIEW_ORIGINAL_SIZE).end, lnk::GAME_END_NONE);
}

// The line shows bytes 0, 1, 2 and 9 of the request buffer as signed numbers, so 0xFB prints as
// 251 - 256 = -5. Byte 9 shows what an earlier, longer request left there.
TEST_F(HandlerTest, TraceLine) {
  start(200);
  send(lnk::SendBasics, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB});  // leaves byte 9 behind
  EXPECT_EQ(trace_line(lnk::SendGame, (const uint8_t*)"\x04\x00\x00\x00\x00\x00\x00\x00\x00\xFB", 2),
            "Fcn= 6 SendGame      Size= 2   Data0= 4   Data1= 0   Data2= 0   Data3=-5\n");
  set_trace(true);
  store(4, game("ALICE", "BOB", 1));
  g_console.clear();
  // Bytes 0 to 3 are cleared before each request; byte 9 is left over.
  send(lnk::SendStatus, {});
  send(lnk::SendBasics, {9, 9, 9, 9, 9, 9, 9, 9, 9, 42});
  // The slot's two bytes give Data0= 4, while the 42 of the SendBasics before is still in byte 9
  // and prints as Data3.
  send_slot(lnk::SendGame, 4);
  EXPECT_NE(g_console.find("Fcn= 2 SendStatus    Size= 0   Data0= 0   Data1= 0   Data2= 0   Data3=-5\n"),
            std::string::npos);
  EXPECT_NE(g_console.find("Fcn= 6 SendGame      Size= 2   Data0= 4   Data1= 0   Data2= 0   Data3=42\n"),
            std::string::npos);
  set_trace(false);
  g_console.clear();
  send(lnk::SendStatus);
  EXPECT_EQ(g_console, "");
}

TEST_F(HandlerTest, IgnoredAndUnknownCodesDoNothing) {
  start(200);
  std::string before = read_all(dir + "master.tvx");
  for (int code : {3, 4, 9, 13, 16, 20, 22, 23, 24, 26, 28, 30, 31, 0, 43, 200}) {
    reply r = send(static_cast<uint8_t>(code), {1, 2, 3});
    EXPECT_EQ(r.data.size(), 0u) << code;
    // A byte of 0xEE in the reply means that the service answered with none.
    EXPECT_EQ(r.byte, 0xEE) << code;
  }
  EXPECT_TRUE(read_all(dir + "master.tvx") == before);
}

// ---- refusals: each leaves the master file exactly as it was ----

using req = std::pair<uint8_t, std::vector<uint8_t>>;
// A slot as the clients send it, low byte first. Negative slots work too: -1 becomes FF FF and
// -300 becomes D4 FE.
std::vector<uint8_t> sl(int n) { return {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>((n >> 8) & 0xFF)}; }

TEST_F(HandlerTest, RefusedRequestsChangeNothing) {
  start(200);
  // One refused action: the game put in slot 0, who calls, and the requests sent once that game is
  // loaded. A null p2 leaves the second seat empty.
  struct refusal_case {
    const char* what;
    int status;
    const char* p1;
    const char* p2;
    const char* caller;
    std::vector<req> requests;  // after SendGame of slot 0
  };
  std::vector<uint8_t> header(18, 0);
  header[12] = 1;
  // The header announces a text of four bytes, matching the four characters of the note below, so
  // the note is refused for its sender and not for its length.
  header[14] = 2;
  header[16] = 4;
  const refusal_case cases[] = {
      {"join a game with both seats taken", 7, "ALICE", "BOB", "CAROL", {{lnk::ChangeJoin, sl(0)}}},
      {"join a game in play", 1, "ALICE", "BOB", "CAROL", {{lnk::ChangeJoin, sl(0)}}},
      {"join a finished game", 5, "ALICE", nullptr, "CAROL", {{lnk::ChangeJoin, sl(0)}}},
      {"leave a game in play", 1, "ALICE", "BOB", "BOB", {{lnk::ChangeJoin, sl(0)}}},
      {"join through another slot than the one loaded", 7, "ALICE", nullptr, "CAROL", {{lnk::ChangeJoin, sl(1)}}},
      {"accept as the joiner", 6, "ALICE", "BOB", "BOB", {{lnk::ChangeWait, sl(0)}}},
      {"accept as an outsider", 6, "ALICE", "BOB", "CAROL", {{lnk::ChangeWait, sl(0)}}},
      {"start someone else's match", 7, "ALICE", "BOB", "CAROL", {{lnk::ChangeWait, sl(0)}}},
      {"restart a game in play", 1, "ALICE", "BOB", "ALICE", {{lnk::ChangeWait, sl(0)}}},
      {"refuse as the joiner", 6, "ALICE", "BOB", "BOB", {{lnk::SetWaiting, sl(0)}}},
      {"refuse as an outsider", 6, "ALICE", "BOB", "CAROL", {{lnk::SetWaiting, sl(0)}}},
      {"refuse a game not awaiting acceptance", 1, "ALICE", "BOB", "ALICE", {{lnk::SetWaiting, sl(0)}}},
      {"make an outsider's game refusable", 7, "ALICE", "BOB", "CAROL", {{lnk::SetRefusable, sl(0)}}},
      {"refusable with one player", 7, "ALICE", nullptr, "ALICE", {{lnk::SetRefusable, sl(0)}}},
      {"move in someone else's game", 1, "ALICE", "BOB", "CAROL",
       {{lnk::EndTurn, {}}, {lnk::MainData, std::vector<uint8_t>(156, 9)}}},
      {"declare a winner of someone else's game", 1, "ALICE", "BOB", "CAROL", {{lnk::SetWinner, {1, 3}}}},
      {"declare a winner again", 5, "ALICE", "BOB", "BOB", {{lnk::SetWinner, {2, 3}}}},
      {"declare a seat that does not exist", 1, "ALICE", "BOB", "BOB", {{lnk::SetWinner, {3, 3}}}},
      {"write a note in someone else's game", 1, "ALICE", "BOB", "CAROL",
       {{lnk::MsgHeader, header}, {lnk::MsgData, {'h', 'i', ' ', ' '}}}},
      {"take a seat through GameNumb", 1, "ALICE", "BOB", "CAROL",
       {{lnk::GameNumb, {0, 0, 0, 1}}, {lnk::EndTurn, {}}, {lnk::MainData, std::vector<uint8_t>(156, 9)}}},
      {"slots outside the file", 7, "ALICE", nullptr, "CAROL",
       {{lnk::SendGame, sl(200)}, {lnk::ChangeJoin, sl(200)}, {lnk::ChangeWait, sl(-1)},
        {lnk::SetRefusable, sl(0x7FFF)}, {lnk::SetWaiting, sl(200)}, {lnk::GameNumb, {0xC8, 0, 0, 1}},
        {lnk::UnlockGame, sl(-300)}}},
  };
  for (const refusal_case& c : cases) {
    store(0, game(c.p1, c.p2, 1, c.status));
    as(c.caller);
    send_slot(lnk::SendGame, 0);
    // Taken after SendGame, so that the comparison covers just the requests under test.
    std::string before = read_all(dir + "master.tvx");
    g_console.clear();
    for (const req& r : c.requests) {
      reply out = send_bytes(r.first, r.second);
      if (r.first == lnk::SendGame) {
        // A slot outside the file does not fail the request; the caller gets an empty record of
        // 136 zero bytes.
        EXPECT_EQ(std::vector<uint8_t>(out.data.begin(), out.data.begin() + 136), std::vector<uint8_t>(136, 0))
            << c.what;
      }
    }
    EXPECT_TRUE(read_all(dir + "master.tvx") == before) << c.what;
    // A refused note must not leave a message file behind either, and the comparison of the master
    // file would not show one.
    EXPECT_FALSE(platform::file_exists(message_path(0).c_str())) << c.what;
  }
}

// The group bounds in a record are data that may be wrong. Slot 2 claims slots 0 to 2 as its
// match, but the first two hold other players, so a change to the group must pass them by and
// still be made to slot 2.
TEST_F(HandlerTest, DamagedGroupWritesOnlyItsOwnGame) {
  // A record whose group reaches over other players' games.
  for (uint8_t code : {lnk::ChangeWait, lnk::ChangeJoin}) {
    start(200);
    store(0, game("CAROL", "DAVE", 1));
    store(1, game("CAROL", "DAVE", 2));
    game_record g = game("ALICE", "BOB", 1, 7);
    g.group_first = 0;
    g.group_end = 3;
    store(2, g);
    as("ALICE");
    send_slot(lnk::SendGame, 2);
    send_slot(code, 2);
    for (int s = 0; s < 2; s++) {
      EXPECT_STREQ(stored(s).seat_name[0], "CAROL") << int(code);
      // Slot 0 was stored with turn 1 and slot 1 with turn 2; a start that spread over the group
      // would have drawn new first movers for them.
      EXPECT_EQ(stored(s).turn, s + 1) << int(code);
    }
    if (code == lnk::ChangeWait) {
      EXPECT_EQ(stored_state(stored(2).status), 1) << "the game itself was started";
    } else {
      EXPECT_STREQ(stored(2).seat_name[0], "BOB") << "the game itself was left";
    }
    TearDown();
    SetUp();
  }
}

// Alice calls but has no seat in the game she has loaded, so there is no turn of hers to end: the
// service prints a message and leaves the loaded record as it was.
TEST_F(HandlerTest, EndTurnWithoutASeat) {
  start(200);
  store(0, game("CAROL", "DAVE", 1));
  send_slot(lnk::SendGame, 0);
  send(lnk::EndTurn);
  EXPECT_NE(g_console.find("No Player Number."), std::string::npos);
  EXPECT_EQ(current_record().turn, 1);
}

// The request names a slot and, in its last byte, a seat. The seat is granted if the caller's name
// stands there; asking for Bob's seat gives 0 and does not keep the seat granted just before.
TEST_F(HandlerTest, GameNumbTakesTheCallersOwnSeat) {
  start(200);
  store(6, game("ALICE", "BOB", 2));
  send(lnk::GameNumb, {6, 0, 0, 1});
  EXPECT_EQ(current_slot(), 6);
  EXPECT_EQ(current_record().caller_seat, 1);
  send(lnk::GameNumb, {6, 0, 0, 2});
  EXPECT_EQ(current_record().caller_seat, 0);
}

}  // namespace

namespace {

// One write a caller may try, from the stored position (Bob's checkers at
// the start, Alice, seat 1, the caller).
struct write_case {
  const char* what;
  int turn;                                      // seat on turn
  int idle_days;                                 // since Bob's last end of turn (forfeit after 10)
  std::function<void(rules::position*)> stored;  // the stored position, from a new game
  std::function<void(rules::position*)> sent;    // the MainData, from the stored one; null: none sent
  int winner, points;                            // SetWinner sent (0: none)
  bool taken;                                    // the position stored
  // A claim can end a game for 0 points, so 0 and -1 are different outcomes: finished for nothing,
  // and still in play.
  int result;                                    // the points recorded; -1 no result
};

// Runs one row of the table in three steps that depend on their order: open_case stores and loads
// the game, check_write sends the position, check_result declares the winner. The steps share the
// loaded game in the service and the log collected in g_console.
class TurnRuleTest : public ServiceTest {
 protected:
  // Stores the case's game and opens it as Alice, the door's log on the
  // console; gives the record as stored.
  game_record open_case(const write_case& c, rules::position* st);
  // Sends the case's MainData and checks it was taken or refused.
  void check_write(const write_case& c, const rules::position& st);
  // Sends the case's SetWinner and checks the result the service recorded.
  void check_result(const write_case& c, const game_record& g);
};

// What a caller may store and declare, as a table: each write is taken or
// refused by the rules, and a refused one changes nothing.
std::vector<write_case> write_cases() {
  using rules::position;
  auto none = [](position*) {};
  auto cube64 = [](position* p) { p->cube_value = 64; p->cube_owner = 1; };
  return {
      {"a forged win of 192 at the start", 1, 0, none, nullptr, 1, 192, false, -1},
      {"a forged win after a forged double at cube 64", 1, 0, none,
       [](position* p) {
         // The cube goes from 1 to 64 in one write, which no legal act does. As the position is
         // refused, the 192 points declared afterwards have nothing to rest on.
         p->cube_value = 64;
         p->double_offered_by = 1;
       },
       1, 192, false, -1},
      {"a sixteenth checker", 1, 0, none,
       [](position* p) {
         p->board[5] = {1, 1};
       },
       0, 0, false, -1},
      {"a checker moved without a roll", 1, 0, none,
       [](position* p) {
         // The number of checkers stays the same, so the missing roll is the one thing wrong with
         // this position.
         p->board[0].count--;
         p->board[1] = {1, 1};
       },
       0, 0, false, -1},
      {"dice of the caller's choice", 1, 0, none,
       [](position* p) {
         // Looks just like a real roll, with the start board copied and four moves for a double
         // six, but the door did not make it.
         std::memcpy(p->start_board, p->board, sizeof p->board);
         p->dice[0] = p->dice[1] = 6;
         p->moves_left = 4;
       },
       0, 0, false, -1},
      {"the position already stored", 1, 0, none, [](position*) {}, 0, 0, true, -1},
      {"a double", 1, 0, none, [](position* p) { p->double_offered_by = 1; }, 0, 0, true, -1},
      {"a double with the opponent's cube", 1, 0,
       [](position* p) {
         p->cube_value = 2;
         p->cube_owner = 2;
       },
       [](position* p) { p->double_offered_by = 1; }, 0, 0, false, -1},
      {"a double at 64", 1, 0, cube64, [](position* p) { p->double_offered_by = 1; }, 0, 0, false, -1},
      {"a double taken", 1, 0, [](position* p) { p->double_offered_by = 2; },
       [](position* p) {
         // Taking clears the offer, doubles the cube from 1 to 2 and gives it to the taker. All
         // three must arrive together; the next case, with the cube at 4, is refused.
         p->double_offered_by = 0;
         p->cube_value = 2;
         p->cube_owner = 1;
       },
       0, 0, true, -1},
      {"a double taken at four times", 1, 0, [](position* p) { p->double_offered_by = 2; },
       [](position* p) {
         p->double_offered_by = 0;
         p->cube_value = 4;
         p->cube_owner = 1;
       },
       0, 0, false, -1},
      {"a double dropped", 1, 0,
       [](position* p) {
         // A drop costs the cube as it stood before the double: 4 points here, not 8.
         p->double_offered_by = 2;
         p->cube_value = 4;
         p->cube_owner = 1;
       },
       [](position* p) { p->winner = 2; }, 2, 4, true, 4},
      {"a drop of a double never offered", 1, 0, none, [](position* p) { p->winner = 2; }, 2, 1, false, -1},
      {"resigning before the roll", 1, 0, cube64,
       [](position* p) {
         // Resigning at the start counts as a backgammon, three times the cube: 3 * 64 = 192.
         p->winner = 2;
         p->end_reason = 1;
       },
       2, 192, true, 192},
      {"resigning with points of one's own choice", 1, 0, none,
       [](position* p) {
         // The caller declares 1 point, but the result is 3: cube 1 times 3 for the backgammon. A
         // loser cannot lower the price.
         p->winner = 2;
         p->end_reason = 1;
       },
       2, 1, true, 3},
      {"the opponent resigning for the caller", 1, 0, none,
       [](position* p) {
         // Alice may resign her own game but cannot write that Bob has resigned his; a winner in
         // her own seat needs a different ground.
         p->winner = 1;
         p->end_reason = 1;
       },
       1, 3, false, -1},
      {"a claim of an idle opponent's game", 2, 11, none,
       [](position* p) {
         // Bob is on turn and has been idle for 11 days, over the limit of 10, so Alice may write
         // although it is not her turn. At this early position the win is worth 0 points.
         p->winner = 1;
         p->end_reason = 2;
         p->notice_flags = 2;
       },
       1, 0, true, 0},
      {"a claim before the forfeit days are over", 2, 9, none,
       [](position* p) {
         // With 9 idle days the limit of 10 is not reached, so the claim is refused and the
         // SetWinner after it records nothing.
         p->winner = 1;
         p->end_reason = 1;
         p->notice_flags = 2;
       },
       1, 3, false, -1},
      {"a claim scored as a resignation early in the game", 2, 11, none,
       [](position* p) {
         // The same claim, but marked as a resignation and declared at 3 points. It ends the game,
         // yet the service still scores it as a claim, at 0.
         p->winner = 1;
         p->end_reason = 1;
         p->notice_flags = 2;
       },
       1, 3, true, 0},
      {"a write on the opponent's turn", 2, 0, none, [](position* p) { p->double_offered_by = 1; }, 0, 0, false, -1},
  };
}

game_record TurnRuleTest::open_case(const write_case& c, rules::position* st) {
  start(200);
  game_record g = game("ALICE", "BOB", c.turn);
  // Moves the end of Bob's last turn back by whole days of 86400 seconds, which is what makes him
  // idle for the rules on forfeit.
  g.turn_end_time[1] -= c.idle_days * 86400;
  g.turn_end_date[0] = service::rec_date{2000, 1, 1};  // Alice last played long ago
  *st = rules::new_game();
  c.stored(st);
  rules::encode_block(*st, g.game_data);
  store(0, g);
  as("ALICE");
  // The door's log, here on the console.
  service::service_hooks hooks{};
  // Both hooks write to g_console, so check_write can look for the word "refused" there.
  hooks.print = hooks.log = [](const char* line) { g_console += std::string(line) + "\n"; };
  service::set_hooks(hooks);
  send_slot(lnk::SendGame, 0);
  return g;
}

// Sends the case's position, if it has one. A refusal must leave the file unchanged byte for byte
// and be logged; a position that is taken is read back from the file and compared.
void TurnRuleTest::check_write(const write_case& c, const rules::position& st) {
  std::string before = read_all(dir + "master.tvx");
  g_console.clear();
  if (c.sent) {
    rules::position p = st;
    c.sent(&p);
    send_bytes(lnk::MainData, block(p));
    if (!c.taken) {
      EXPECT_TRUE(read_all(dir + "master.tvx") == before) << "a refused write changes nothing";
      EXPECT_NE(g_console.find("refused"), std::string::npos) << "and is logged";
    } else {
      rules::position now = ServiceTest::position(0);
      EXPECT_TRUE(rules::same_board(now.board, p.board));
      EXPECT_EQ(now.double_offered_by, p.double_offered_by);
      EXPECT_EQ(now.cube_value, p.cube_value);
    }
  }
}

// The winner is declared even when the position before it was refused, since the forged wins
// depend on exactly that. The game must be finished if, and only if, the case expects a result.
void TurnRuleTest::check_result(const write_case& c, const game_record& g) {
  if (c.winner) send(lnk::SetWinner, {static_cast<uint8_t>(c.winner), static_cast<uint8_t>(c.points)});
  game_record after = stored(0);
  EXPECT_EQ(after.status == 5, c.result >= 0);
  if (c.result >= 0) {
    EXPECT_EQ(after.points, c.result) << "the service's own points";
    EXPECT_EQ(after.turn, c.winner);
    // The caller's own act that ended it (a drop, a resignation, a claim)
    // is the caller's last play: today.
    platform::dos_date d{};
    platform::getdate(&d);
    // Alice's date was set to the year 2000 beforehand, so today's date can only come from the act
    // that ended the game.
    EXPECT_EQ(after.turn_end_date[0].day, d.da_day);
    EXPECT_EQ(after.turn_end_date[0].month, d.da_mon);
    EXPECT_EQ(after.turn_end_date[0].year, d.da_year);
    EXPECT_GT(after.turn_end_time[0], g.turn_end_time[0] - 60);
  }
}

TEST_F(TurnRuleTest, EveryWriteIsCheckedAgainstTheRules) {
  for (const write_case& c : write_cases()) {
    SCOPED_TRACE(c.what);
    rules::position st;
    game_record g = open_case(c, &st);
    check_write(c, st);
    check_result(c, g);
    TearDown();
    SetUp();
  }
}

// A visit ends one turn: a second EndTurn never hands the turn back, and an
// end of turn without a turn played passes nothing.
TEST_F(TurnRuleTest, OneEndOfTurnPerVisit) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  send(lnk::EndTurn);
  // Sends back the stored position unchanged. It is a legal write, but no turn was played in it,
  // so the EndTurn before it has nothing to pass on.
  send_bytes(lnk::MainData, block(position(0)));
  EXPECT_EQ(stored(0).turn, 1) << "no roll, no double: the turn stays";
  rules::position turn = played(0, 1);
  // The turn alone would not show the mistake: passed three times it would go 2, 1, 2 and look
  // right. The turn count gives it away, as it must rise once and not three times.
  for (int i = 0; i < 3; i++) {
    send(lnk::EndTurn);
    send_bytes(lnk::MainData, block(turn));
  }
  game_record after = stored(0);
  EXPECT_EQ(after.turn, 2);
  EXPECT_EQ(after.turn_count, 3);
  // Two zero dice are the door's answer to a roll it does not grant.
  EXPECT_EQ(send(lnk::RollDice).data, (std::vector<uint8_t>{0, 0})) << "and no second roll";
  // A new lock by the same caller finds Bob on turn: nothing more is taken.
  send_slot(lnk::UnlockGame, 0);
  send_slot(lnk::SendGame, 0);
  send(lnk::EndTurn);
  send_bytes(lnk::MainData, block(position(0)));
  EXPECT_EQ(stored(0).turn, 2);
  EXPECT_EQ(stored(0).turn_count, 3);
}

// The password of a game is checked by the service, whatever the program
// that asks to join.
TEST_F(TurnRuleTest, JoiningAGameWithAPasswordNeedsThePassword) {
  // The request is the slot in two bytes, then the password in a field padded with zeros. One
  // password differs in its last letter and one is longer by a letter, so comparing just the
  // beginning would not do.
  struct {
    const char* what;
    std::vector<uint8_t> request;
    bool joined;
  } cases[] = {
      {"the slot alone", {0, 0}, false},
      {"a wrong password", {0, 0, 'S', 'E', 'C', 'R', 'E', 'X', 0, 0, 0}, false},
      {"a longer one", {0, 0, 'S', 'E', 'C', 'R', 'E', 'T', 'S', 0, 0}, false},
      {"the password", {0, 0, 'S', 'E', 'C', 'R', 'E', 'T', 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(200);
    game_record g = game("ALICE", nullptr, 1, 7);
    set_text(g.password, "SECRET");
    store(0, g);
    as("CAROL");
    reply shown = send_slot(lnk::SendGame, 0);
    ASSERT_EQ(shown.data.size(), 137u);
    // Someone without a seat learns that there is a password but not what it is; after joining,
    // the same bytes of the reply show it in full.
    EXPECT_STREQ(reinterpret_cast<const char*>(shown.data.data() + 31), "*") << "only that there is one";
    send_bytes(lnk::ChangeJoin, c.request);
    EXPECT_EQ(stored(0).player_count, c.joined ? 2 : 1);
    if (c.joined) {
      shown = send_slot(lnk::SendGame, 0);
      EXPECT_STREQ(reinterpret_cast<const char*>(shown.data.data() + 31), "SECRET") << "a player sees it";
    }
    TearDown();
    SetUp();
  }
}

}  // namespace

// The locked game's record is read from the file once per lock: no node
// that keeps to the locks changes it meanwhile. After a wait longer than a
// lock is trusted the lock is taken again, and the record read again.
TEST_F(HandlerTest, TheLockedGameIsReadOncePerLockAndAgainAfterAWait) {
  start(200);
  store(3, game("ALICE", "BOB", 1));
  // Sends SendGame by itself, because send_slot would ask for the lock first and so blur what is
  // being tested.
  auto turn_count_sent = [&] {
    reply r = send(lnk::SendGame, {3, 0});
    game_record got{};
    // Decodes no more than the record's part of the reply, which has a byte of flags after it, and
    // no more than actually came.
    decode_record(r.data.data(), r.data.size() < REPLY_RECORD_SIZE ? r.data.size() : REPLY_RECORD_SIZE, &got);
    return got.turn_count;
  };
  send_slot(lnk::SendGame, 3);  // LockGame, SendGame
  game_record behind = game("ALICE", "BOB", 1);
  behind.turn_count = 77;
  store(3, behind);  // written behind the lock's back, as no node does
  EXPECT_NE(turn_count_sent(), 77) << "read again under the same lock";
  // Time is moved by hand, so the three seconds that outlast the trust in the lock pass without a
  // real wait.
  platform::clock_set_virtual(true);
  platform::clock_skip_ms(3000);
  EXPECT_EQ(turn_count_sent(), 77) << "not read again after the wait";
  platform::clock_set_virtual(false);
  send_slot(lnk::UnlockGame, 3);
  // Stored after the unlock, so the record kept from the old lock (turn count 77) is now out of
  // date and the new lock has to bring in the file's.
  store(3, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 3);
  EXPECT_EQ(turn_count_sent(), game("ALICE", "BOB", 1).turn_count) << "a new lock reads the file";
}
