// Door-turn visits over a match as callers meet them: tvxboard "bbsmode" run headless in local
// mode on matches built through the service in a scratch directory, the way
// a caller plays them visit after visit; what the master file holds between
// the visits is checked through the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "game/board_draw.h"
#include "game/handoff.h"
#include "game/position.h"
#include "game/position_block.h"
#include "game/state.h"
#include "link/link.h"
#include "link/requests.h"
#include "platform/gfx.h"
#include "platform/rnd.h"
#include "door_turn_fixture.h"
#include "program_run.h"
#include "../link/stub_door.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/host.h"
#include "service/master.h"

using namespace game;
using namespace gametest;
using namespace doorturn_test;
namespace fs = std::filesystem;

namespace {

const char* VISITS = "tvx_visits_";  // this program's scratch directories
const char* NAMES[3] = {"", "ALICE", "BOB"};

// One run of tvxboard bbsmode for `seat` on `games`; `quit` appends the Quit click.
run_result visit(door_dir& d, int seat, const std::string& script, std::vector<int16_t> games = {1},
                 bool quit = true) {
  fs::remove(d.dir / "tvxterm_args.txt");
  write_handoff_for(d, NAMES[seat], seat, games);
  return d.run(std::string(SETTLE) + script + (quit ? command(CMD_QUIT) : std::string()));
}

}  // namespace

// A visit that ends abnormally (the line drops, Esc twice) right after the
// game was won: the record says finished, and the stored position must say
// so too, or the game is dealt out again as a game in play.
TEST(DoorTurnVisits, AWinnerSurvivesAVisitThatEndsAbnormally) {
  struct {
    const char* what;
    int seat;          // who plays the visit that ends abnormally
    bool doubled;      // seat 1 offered a double in a visit before
    std::string play;  // the script of that visit, ending without leaving the game
    int winner, end_reason;
  } cases[] = {
      {"a resignation", 1, false, command(CMD_RESIGN) + yes_click("Are you sure you want to Resign?", 6), 2, 1},
      {"a declined double", 2, true, no_click("Do you accept the Double?", 8), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    door_dir d("winner", VISITS);
    start_match(d, 1);
    if (c.doubled) {
      run_result r = visit(d, 1, command(CMD_DOUBLE) + yes_click("Are you sure you want to Double?", 6));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    run_result r = visit(d, c.seat, c.play, {1}, false);
    ASSERT_EQ(r.status, 3) << "the script ends inside the game: " << r.err;
    service::game_record rec = stored(d);
    EXPECT_EQ(rec.status, 5);
    EXPECT_EQ(rec.turn, c.winner);
    game_state s = block_of(rec);
    EXPECT_EQ(s.pos.winner, c.winner) << "the stored position knows the game is over";
    EXPECT_EQ(s.pos.end_reason, c.end_reason);
    // The winner's next visit cannot play on: no roll is stored, no turn counted.
    r = visit(d, c.winner, ok_click(5) + command(CMD_ROLL_DICE));
    ASSERT_EQ(r.status, 0) << r.err;
    service::game_record after = stored(d);
    EXPECT_EQ(after.turn_count, rec.turn_count);
    EXPECT_EQ(block_of(after).pos.winner, c.winner);
    EXPECT_EQ(block_of(after).pos.dice[0], s.pos.dice[0]);
  }
}

// Both sit on the bar, each shut out by the other's closed home board. The
// caller's dead roll earns another roll; the visit again must not show the
// caller the notice meant for the opponent, nor clear it before the opponent
// has seen it.
TEST(DoorTurnVisits, TheShutOutNoticeWaitsForTheOpponent) {
  door_dir d("closed", VISITS);
  start_match(d, 1);
  game_state block = empty_board();
  for (int k = 18; k <= 23; ++k) block.pos.board[k] = {2, 1};  // seat 1's home, closed
  for (int k = 6; k <= 11; ++k) block.pos.board[k] = {2, 2};   // seat 2's home, closed
  block.pos.board[BAR_1] = {1, 1};
  block.pos.board[BAR_2] = {1, 2};
  block.pos.board[14] = {2, 1};
  block.pos.board[2] = {2, 2};
  store_position(d, 0, block);

  // Seat 1 cannot enter; leaving gives the extra roll; leaving again ends the turn.
  run_result r = visit(d, 1, command(CMD_ROLL_DICE) + command(CMD_QUIT) + ok_click(6) + "snap again\n");
  ASSERT_EQ(r.status, 0) << r.err;
  service::game_record after = stored(d);
  EXPECT_EQ(after.turn, 2);
  EXPECT_EQ(block_of(after).pos.notice_flags & 1, 1) << "still to be told to seat 2";
  // "Your opponent took multiple turns while" is not on seat 1's screen: no
  // row-6 Ok box (light red frame) below the middle of the panel.
  EXPECT_EQ(pixels(d, "again", platform::LIGHTRED, 130, 280, 300, 320), 0);
  EXPECT_GT(pixels(d, "again", platform::LIGHTRED, 496, 0, 639, 200), 0) << "the button bar is drawn";

  // Seat 2 is told, once.
  r = visit(d, 2, "snap told\n" + ok_click(6));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(pixels(d, "told", platform::LIGHTRED, 130, 280, 300, 320), 0) << "the Ok box of the notice";
  EXPECT_EQ(block_of(stored(d)).pos.notice_flags & 1, 0);
}

// Seat 2 (the mirrored view) bears off the last checker: the winner, the
// points and the position reach the master file from seat 1's side, and the
// turn is counted once.
TEST(DoorTurnVisits, SeatTwoBearsOffTheLastChecker) {
  door_dir d("bearoff", VISITS);
  start_match(d, 2);
  game_state from = empty_board();
  from.pos.board[11] = {1, 2};  // seat 2's 1-point
  from.pos.board[TRAY_2] = {14, 2};
  from.pos.board[0] = {15, 1};
  store_position(d, 0, from);
  planned_turn t = plan_turn(2, &from);
  const game_state& plan = t.stored_view;
  const std::string& turn = t.script;
  ASSERT_EQ(plan.pos.winner, 2) << "the plan bears off";
  // Ending inside the game right after the win, then leaving it properly.
  run_result r = visit(d, 2, turn, {1}, false);
  ASSERT_EQ(r.status, 3) << r.err;
  service::game_record won = stored(d);
  EXPECT_EQ(won.status, 5);
  EXPECT_EQ(won.turn, 2);
  EXPECT_EQ(won.points, 2) << "a gammon: seat 1 has borne off nothing";
  game_state b = block_of(won);
  EXPECT_EQ(b.pos.winner, 2);
  EXPECT_EQ(b.pos.board[TRAY_2].count, 15);
  EXPECT_EQ(b.pos.board[TRAY_2].owner, 2);
  EXPECT_EQ(b.pos.board[11].count, 0);
  EXPECT_EQ(b.pos.board[0].count, 15);
  EXPECT_EQ(b.pos.board[0].owner, 1);
}

namespace {

// The door's end of the line, with 3 minutes left in the caller's visit.
service::service_hooks low_time() {
  service::service_hooks h{};
  h.time_left = [] { return 3; };
  h.minutes_to_event = [] { return 50; };
  return h;
}

}  // namespace

TEST(DoorTurnVisits, TimeRunningLowOverTheLine) {
  door_dir d("time", VISITS);
  start_match(d, 1);
  service::service_hooks hooks = low_time();
  line_door door;
  ASSERT_TRUE(start_line_door(&door, d, "ALICE", &hooks));
  handoff_record h = handoff_defaults();
  h.caller_seat = 1;
  h.list_number = 4;
  h.game_list[0] = 1;
  ASSERT_TRUE(write_handoff((d.dir / HANDOFF_FILE).string(), h));
  std::string script = std::string(SETTLE) + "snap low\n" + ok_click(5) + "snap after\n" + command(CMD_QUIT);
  run_result r = run_headless(d.dir, (d.dir / "tvxboard").string(), {"bbsmode"}, script, {{"TVX_SEED", "1"}});
  stop_line_door(&door);
  ASSERT_EQ(r.status, 0) << r.err;
  // "You have only 3 minutes left." in the question colour, on row 5 of the panel.
  EXPECT_GT(pixels(d, "low", platform::LIGHTCYAN, 110, 277, 330, 289), 50);
  EXPECT_EQ(pixels(d, "after", platform::LIGHTCYAN, 110, 277, 330, 289), 0);
}

// One visit, two games: seat 2 (mirrored) in game 1, then Next Game to game 2
// where the same caller is seat 1. Both turns are stored from seat 1's side,
// and game 2 is drawn in seat 1's own colours, not those of the mirror.
TEST(DoorTurnVisits, NextGameFromTheMirroredSeatToTheOther) {
  door_dir d("twoseats", VISITS);
  start_match(d, 2);  // slot 0: ALICE seat 1, BOB seat 2, BOB to move
  // slot 1: BOB seat 1, ALICE seat 2, BOB to move
  ASSERT_EQ(new_match(d, "BOB", "ALICE", 1), 1);
  ASSERT_TRUE(service::read_record(1));
  service::current_record().turn = 1;
  service::write_record(1);
  done();
  planned_turn t1 = plan_turn(2), t2 = plan_turn(1, nullptr, 1);
  const game_state &p1 = t1.stored_view, &p2 = t2.stored_view;
  run_result r = visit(d, 2, t1.script + command(CMD_NEW_GAME) + "snap g2\n" + t2.script, {1, 2});
  ASSERT_EQ(r.status, 0) << r.err;
  game_state b1 = block_of(stored(d, 0)), b2 = block_of(stored(d, 1));
  for (int k = 0; k < SLOT_COUNT; ++k) {
    EXPECT_EQ(b1.pos.board[k].count, p1.pos.board[k].count) << k;
    EXPECT_EQ(b2.pos.board[k].count, p2.pos.board[k].count) << k;
    EXPECT_EQ(b2.pos.board[k].owner, p2.pos.board[k].owner) << k;
  }
  EXPECT_EQ(b1.pos.dice[0], p1.pos.dice[0]);
  EXPECT_EQ(b2.pos.dice[0], p2.pos.dice[0]);
  EXPECT_EQ(b2.pos.dice[1], p2.pos.dice[1]);
  // Slot 0 holds five of seat 1 (the caller) at the start of game 2.
  const slot_geom& g = layout().slot[0];
  config::client_config cfg = config::client_defaults(config::CLIENT_BOARD, "");
  EXPECT_GT(pixels(d, "g2", cfg.checker_colour[1], g.left, g.top, g.right, g.bottom), 100);
  EXPECT_EQ(pixels(d, "g2", cfg.checker_colour[2], g.left, g.top, g.right, g.bottom), 0);
}

// The sysop's test seat 3: seat 1 plays the list, then seat 2, and so on
// until Esc. Quit ends a pass (the last game has no Next Game), not the test.
TEST(DoorTurnVisits, TestSeatThreeAlternatesAfterQuit) {
  door_dir d("seat3", VISITS);
  start_match(d, 1);
  service::game_record before = stored(d);
  handoff_record h = handoff_defaults();
  h.caller_seat = 1;
  h.local_flag = 1;
  h.game_list[0] = 1;
  std::snprintf(h.master_dir, sizeof h.master_dir, "%s", d.home().c_str());
  std::snprintf(h.caller_name, sizeof h.caller_name, "%s", "ALICE");
  ASSERT_TRUE(write_handoff((d.dir / HANDOFF_FILE).string(), h));
  planned_turn t1 = plan_turn(1);
  planned_turn t2 = plan_turn(2, &t1.stored_view, 1);
  const game_state& p2 = t2.stored_view;
  std::string script = std::string(SETTLE) + t1.script + command(CMD_QUIT) + t2.script + command(CMD_QUIT) + "snap third\n" +
                       "key ESC\n" + SETTLE + "key ESC\n" + SETTLE;
  run_result r = run_headless(d.dir, (d.dir / "tvxboard").string(), {"bbsmode", std::to_string(TEST_SEAT_ALTERNATE)}, script,
                              {{"TVX_SEED", std::to_string(SEED)}});
  EXPECT_EQ(r.status, 1) << "Esc twice ends the test: " << r.err;
  EXPECT_TRUE(fs::exists(d.dir / "third.png")) << "a third pass began";
  service::game_record after = stored(d);
  EXPECT_EQ(after.turn_count, before.turn_count + 2) << "one turn for each seat";
  EXPECT_EQ(after.turn, 1);
  game_state b = block_of(after);
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(b.pos.board[k].count, p2.pos.board[k].count) << k;
}

// The sysop tests the door from one PC with a seat of a game between two
// other players: the turn is stored as that seat's, like any other.
TEST(DoorTurnVisits, ATestSeatTurnOfTheSysopIsStored) {
  for (int seat : {1, 2}) {
    SCOPED_TRACE(seat);
    door_dir d(seat == 1 ? "sysop1" : "sysop2", VISITS);
    start_match(d, seat);
    service::game_record before = stored(d);
    write_handoff_for(d, "SYSOP", seat, {1});
    planned_turn t = plan_turn(seat);
    run_result r = run_headless(d.dir, (d.dir / "tvxboard").string(), {"bbsmode", std::to_string(seat)},
                                std::string(SETTLE) + t.script + command(CMD_QUIT), {{"TVX_SEED", std::to_string(SEED)}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("No Player Number."), std::string::npos) << r.err;
    service::game_record after = stored(d);
    EXPECT_EQ(after.turn_count, before.turn_count + 1);
    EXPECT_EQ(after.turn, 3 - seat);
    EXPECT_NE(after.turn_end_date[seat - 1].month, 0) << "the turn's end is the played seat's";
    EXPECT_STREQ(after.seat_name[0], "ALICE");
    EXPECT_STREQ(after.seat_name[1], "BOB");
    game_state b = block_of(after);
    for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(b.pos.board[k].count, t.stored_view.pos.board[k].count) << k;
  }
}
