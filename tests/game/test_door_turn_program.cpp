// tvxboard "bbsmode" as a whole, headless, in local mode: a match created
// through the service in a scratch directory, a hand-off file written with
// game/handoff.h, a scripted visit (roll, move, leave), and the stored record
// checked afterwards through the service. The program runs from a copy in
// the scratch directory beside a stand-in tvxterm that notes its arguments,
// so the hand-back is checked too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/client_config.h"
#include "config/door_config.h"
#include "game/board_draw.h"
#include "game/handoff.h"
#include "door_turn_fixture.h"
#include "program_run.h"
#include "../link/stub_door.h"
#include "game/position.h"
#include "game/position_block.h"
#include "game/state.h"
#include "link/link.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/rnd.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"

using namespace game;
using namespace gametest;
using namespace doorturn_test;
namespace fs = std::filesystem;

namespace {

const std::string ROLL_CLICK = click(568, 30);
const std::string QUIT_CLICK = click(568, 130);

}  // namespace

TEST(DoorTurnProgram, LocalVisitRollsMovesAndStoresTheTurn) {
 for (int first : {1, 2}) {
  SCOPED_TRACE(first == 1 ? "seat 1 plays" : "seat 2 plays (mirrored view)");
  door_dir d(first == 1 ? "visit1" : "visit2");
  int seat = start_match(d, first);
  ASSERT_EQ(seat, first);
  const char* name = seat == 1 ? "ALICE" : "BOB";
  write_handoff_for(d, name, seat, {1});
  service::game_record before = stored(d);
  EXPECT_EQ(before.game_data[5], 0) << "a new game's block is all zero";

  planned_turn plan = plan_turn(seat);
  run_result r = d.run(plan.script + QUIT_CLICK);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_all(d.dir / "tvxterm_args.txt"), "bbsmode\n") << "handed back to tvxterm";

  service::game_record after = stored(d);
  EXPECT_EQ(after.turn, 3 - seat) << "EndTurn passed the turn";
  EXPECT_EQ(after.turn_count, before.turn_count + 1);
  EXPECT_NE(after.turn_end_time[seat - 1], 0);
  EXPECT_EQ(after.turn_end_date[2 - seat].year, 1900) << "the opponent has not moved yet";

  game_state got{};
  ASSERT_EQ(unpack_position(after.game_data, service::GAME_DATA_SIZE, &got), BLOCK_OK);
  EXPECT_EQ(got.pos.moves_left, 0);
  EXPECT_EQ(got.pos.turn_started, 0);
  EXPECT_EQ(got.pos.end_turn_pending, 0);
  EXPECT_EQ(got.pos.cube_value, 1);
  EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
  EXPECT_EQ(got.pos.last_move_count, plan.stored_view.pos.last_move_count);
  EXPECT_GT(got.pos.last_move_count, 0);
  for (int k = 0; k < SLOT_COUNT; ++k) {
    EXPECT_EQ(got.pos.board[k].count, plan.stored_view.pos.board[k].count) << "slot " << k;
    EXPECT_EQ(got.pos.board[k].owner, plan.stored_view.pos.board[k].owner) << "slot " << k;
  }
  for (int m = 0; m < got.pos.last_move_count; ++m) {
    EXPECT_EQ(got.pos.move_from[m], plan.stored_view.pos.move_from[m]) << m;
    EXPECT_EQ(got.pos.move_to[m], plan.stored_view.pos.move_to[m]) << m;
  }
  for (int i = service::GAME_DATA_SIZE - 8; i < service::GAME_DATA_SIZE; ++i) EXPECT_EQ(after.game_data[i], 0);
  // The lock was given back: another visit may lock the game.
  local(d, name);
  EXPECT_TRUE(service::lock_slot(0));
  service::unlock_slot(0);
  service::close_share();
 }
}

TEST(DoorTurnProgram, TheRollIsStoredBeforeAnyMove) {
  door_dir d("roll");
  int seat = start_match(d);
  write_handoff_for(d, seat == 1 ? "ALICE" : "BOB", seat, {1});
  planned_turn plan = plan_turn(seat);
  // Roll, then the script ends: the program stops without leaving the game.
  run_result r = d.run(ROLL_CLICK);
  EXPECT_EQ(r.status, 3) << r.err;
  service::game_record after = stored(d);
  EXPECT_EQ(after.turn, seat) << "no end of turn was reported";
  game_state got{};
  ASSERT_EQ(unpack_position(after.game_data, service::GAME_DATA_SIZE, &got), BLOCK_OK);
  EXPECT_EQ(got.pos.turn_started, 1);
  EXPECT_GT(got.pos.moves_left, 0);
  EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
  EXPECT_EQ(got.pos.board[0].count, 5) << "the starting position, stored from seat 1's side";
  EXPECT_EQ(got.pos.board[0].owner, 1);
}

TEST(DoorTurnProgram, BadHandoffFilesAndDamagedBlocksAreRefused) {
  door_dir d("bad");
  // No hand-off file, then a short one: a clear refusal, no crash, no tvxterm.
  for (const char* content : {static_cast<const char*>(nullptr), "garbage"}) {
    fs::remove(d.dir / HANDOFF_FILE);
    if (content) write_all(d.dir / HANDOFF_FILE, content);
    run_result r = d.run("wait 10\nclick 285 300\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no door game could be reached"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d.dir / "tvxterm_args.txt"));
  }
  // A damaged position block in the master file: the game is skipped with a
  // message, the record stays as it was, the program hands back.
  int seat = start_match(d);
  local(d, "NOBODY");
  ASSERT_TRUE(service::read_record(0));
  std::memset(service::current_record().game_data, 0x7F, 156);
  service::write_record(0);
  service::game_record damaged = service::current_record();
  service::close_master();
  service::close_share();
  write_handoff_for(d, seat == 1 ? "ALICE" : "BOB", seat, {1, 0});
  run_result r = d.run("wait 10\nsnap damaged\nclick 285 300\n" + std::string(SETTLE));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d.dir / "tvxterm_args.txt"));
  service::game_record after = stored(d);
  EXPECT_EQ(std::memcmp(after.game_data, damaged.game_data, service::GAME_DATA_SIZE), 0);
  EXPECT_EQ(after.turn, damaged.turn);
}

namespace {

const std::string MESSAGES_CLICK = click(568, 170);
const std::string OK_CLICK = click(285, 300);  // the Ok box of a row-5 notice

}  // namespace

TEST(DoorTurnProgram, MessagesCycleInLocalMode) {
  door_dir d("notes");
  int seat = start_match(d);
  const char* names[3] = {"", "ALICE", "BOB"};
  int other = 3 - seat;

  // The writer: Messages opens the editor (nothing unread), a note, Esc, Send.
  write_handoff_for(d, names[seat], seat, {1});
  run_result r = d.run(MESSAGES_CLICK + "type Hello there\n" + SETTLE + "key ESC\n" + SETTLE + "key s\n" + SETTLE +
                       "snap sent\n" + QUIT_CLICK);
  ASSERT_EQ(r.status, 0) << r.err;
  service::game_record a = stored(d);
  std::string file = read_all(d.dir / "MSGS0001.TVX");
  ASSERT_EQ(file.size(), 18u + 11u) << "header and the text up to its last character";
  service::msg_header h{};
  service::decode_msg_header(reinterpret_cast<const uint8_t*>(file.data()), &h);
  EXPECT_EQ(h.from_seat, seat);
  EXPECT_EQ(h.to_seat, other);
  EXPECT_EQ(h.text_len, 11);
  EXPECT_EQ(h.msg_date[2], '/');
  EXPECT_EQ(h.msg_clock[2], ':');
  EXPECT_EQ(file.substr(18), "Hello there");
  EXPECT_EQ(a.msg_end, 29);
  EXPECT_EQ(a.msg_read[seat - 1], 29) << "the writer never reads their own note";
  EXPECT_EQ(a.msg_read[other - 1], 0);
  EXPECT_GT(colour_pixels(d.dir / "sent.png", 10, 3, 236, 434, 346), 0) << "\"Message has been sent.\" in the neutral colour";

  // The reader: told of the note, Messages shows it; both have read it, so
  // the file goes and the pointers return to 0.
  fs::remove(d.dir / "tvxterm_args.txt");
  write_handoff_for(d, names[other], other, {1});
  r = d.run(std::string(SETTLE) + "snap told\n" + OK_CLICK + MESSAGES_CLICK + "snap note\n" + QUIT_CLICK);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d.dir / "tvxterm_args.txt"));
  EXPECT_FALSE(fs::exists(d.dir / "MSGS0001.TVX"));
  service::game_record b = stored(d);
  EXPECT_EQ(b.msg_end, 0);
  EXPECT_EQ(b.msg_read[0], 0);
  EXPECT_EQ(b.msg_read[1], 0);
  // The note's text in yellow on the blue text area.
  EXPECT_GT(colour_pixels(d.dir / "note.png", 14, 5, 252, 433, 333), 20);
  EXPECT_GT(colour_pixels(d.dir / "note.png", 1, 5, 252, 433, 333), 1000);
}

// A game whose note file is full (the sysop's NOTES limit): the writer is
// told the note was not sent and why, and the note there stays alone.
TEST(DoorTurnProgram, ANoteOverTheSysopsLimitIsNotSentAndSaysWhy) {
  door_dir d("notesfull");
  int seat = start_match(d);
  const char* names[3] = {"", "ALICE", "BOB"};
  std::ofstream(d.dir / "TVXRATE.CFG", std::ios::binary) << "NOTES=1\r\n";
  write_handoff_for(d, names[seat], seat, {1});
  const std::string note = "key ESC\n" + std::string(SETTLE) + "key s\n" + SETTLE;
  run_result r = d.run(MESSAGES_CLICK + "type first\n" + SETTLE + note + MESSAGES_CLICK + "type second\n" + SETTLE +
                       note + "snap full\n" + QUIT_CLICK);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string file = read_all(d.dir / "MSGS0001.TVX");
  EXPECT_EQ(file.size(), 18u + 5u);
  EXPECT_EQ(file.substr(18), "first");
  // Two lines in the panel: the notice and, under it, the reason.
  const fs::path snap = d.dir / "full.png";
  int notice = 0, reason = 0;
  for (int c = 1; c < 16; c++) {
    notice += colour_pixels(snap, c, 3, 236 + 18, 434, 236 + 26);
    reason += colour_pixels(snap, c, 3, 236 + 32, 434, 236 + 40);
  }
  EXPECT_GT(notice, 50);
  EXPECT_GT(reason, 50);
}

namespace {

// One visit ending with Quit; returns what the program wrote on standard error.
std::string visit(door_dir& d, const char* name, int seat, const std::string& script, std::vector<int16_t> games = {1}) {
  fs::remove(d.dir / "tvxterm_args.txt");
  write_handoff_for(d, name, seat, games);
  run_result r = d.run(std::string(SETTLE) + script + QUIT_CLICK);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d.dir / "tvxterm_args.txt"));
  return r.err;
}

}  // namespace

TEST(DoorTurnProgram, ADoubleIsOfferedAnsweredAndReportedAcrossVisits) {
  door_dir d("double");
  int a = start_match(d, 1), b = 2;
  const char* names[3] = {"", "ALICE", "BOB"};
  // ALICE doubles instead of rolling: her turn ends there.
  visit(d, names[a], a, click(568, 70) + yes_click("Are you sure you want to Double?", 6));
  service::game_record r = stored(d);
  game_state s = block_of(r);
  EXPECT_EQ(r.turn, b);
  EXPECT_EQ(s.pos.double_offered_by, a);
  EXPECT_EQ(s.pos.cube_value, 1);
  // BOB is asked at the start of his visit and accepts; his turn ends.
  visit(d, names[b], b, yes_click("Do you accept the Double?", 8));
  r = stored(d);
  s = block_of(r);
  EXPECT_EQ(r.turn, a);
  EXPECT_EQ(s.pos.double_offered_by, 0);
  EXPECT_EQ(s.pos.cube_value, 2);
  EXPECT_EQ(s.pos.cube_owner, b);
  EXPECT_EQ(s.pos.notice_flags & 4, 4) << "ALICE is still to be told";
  // ALICE learns the answer; looking only, she ends no turn.
  visit(d, names[a], a, "snap told\n" + ok_click(5));
  r = stored(d);
  s = block_of(r);
  EXPECT_EQ(r.turn, a);
  EXPECT_EQ(s.pos.notice_flags & 4, 0);
  EXPECT_EQ(s.pos.cube_value, 2);
  EXPECT_GT(colour_pixels(d.dir / "told.png", 12, 3, 236, 434, 346), 0) << "the Ok box";
}

TEST(DoorTurnProgram, AForfeitClaimAfterFortyTurnsScoresLikeAResignation) {
  // The opponent's last turn end as the claim line shows it: "12/16/26 at
  // 09:07." (two digits of the year, not 126), or, when the opponent has
  // not ended a turn since the match began, the day the game began alone.
  struct {
    const char* name;
    service::rec_date end_date;
    int chars;
  } cases[] = {{"forfeit", {2026, 16, 12}, 18}, {"forfeit0", {0, 0, 0}, 9}};
  for (const auto& c : cases) {
    door_dir d(c.name);
    int me = start_match(d, 2), opp = 1;
    // The opponent is to move and has not played for six days (five allowed).
    local(d, "NOBODY");
    ASSERT_TRUE(service::read_record(0));
    service::game_record& rec = service::current_record();
    rec.turn = static_cast<uint8_t>(opp);
    rec.turn_count = 40;
    rec.turn_end_time[opp - 1] = platform::local_now() - 6 * 86400;
    rec.turn_end_date[opp - 1] = c.end_date;
    rec.turn_end_clock[opp - 1] = {7, 9, 0, 0};
    ASSERT_NE(rec.start_date.month, 0);
    service::write_record(0);
    service::close_master();
    service::close_share();
    visit(d, "BOB", me, "snap claim\n" + yes_click("Do you want to claim a forfeit?", 6));
    service::game_record r = stored(d);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.turn, me) << "the winner's seat";
    // Nothing borne off and the loser still in the winner's home board: a backgammon.
    EXPECT_EQ(r.points, 3);
    game_state s = block_of(r);
    EXPECT_EQ(s.pos.end_reason, 1);
    EXPECT_EQ(s.pos.winner, me);
    EXPECT_EQ(s.pos.notice_flags & 2, 2);
    // The line is centred under the first: its first column is its leftmost pixel.
    int left = -1;
    for (int x = 3; x <= 434 && left < 0; ++x)
      if (colour_pixels(d.dir / "claim.png", 15, x, 264, x, 275) > 0) left = x;
    EXPECT_GE(left, 3 + 216 - c.chars * 8 / 2) << c.name;
    EXPECT_LE(left, 3 + 216 - c.chars * 8 / 2 + 3) << c.name;
  }
}

TEST(DoorTurnProgram, NextGameGoesOnToTheNextListedGame) {
  door_dir d("next");
  start_match(d, 1);
  // A second one-game match of the same players in slot 1.
  ASSERT_EQ(new_match(d, "ALICE", "BOB", 1), 1);
  done();
  // Next Game from game 1, then Quit in game 2: both blocks written (a new
  // game's block is stored with its starting position and cube 1).
  visit(d, "ALICE", 1, click(568, 110), {1, 2});
  local(d, "NOBODY");
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_TRUE(service::read_record(slot));
    EXPECT_EQ(service::current_record().game_data[5], 1) << "slot " << slot;
  }
  service::close_master();
  service::close_share();
}

TEST(DoorTurnProgram, AGameInUseIsSkippedAndASlotAbove255IsUnlocked) {
  door_dir d("slots");
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = 400;
  cfg.local_display = 1;  // the service's trace line of every request, on standard error
  ASSERT_TRUE(config::write_door_config(d.home() + config::DOOR_CONFIG_NAME, cfg));
  start_match(d, 1);
  // The same match moved to slot 300 (game 301), its group with it.
  local(d, "NOBODY");
  ASSERT_TRUE(service::read_record(0));
  service::game_record g = service::current_record();
  g.group_first = 300;
  g.group_end = 301;
  service::current_record() = g;
  service::write_record(300);
  service::current_record() = service::game_record{};
  service::write_record(0);
  // Another node holds game 301: the visit tells so and changes nothing.
  ASSERT_TRUE(service::lock_slot(300));
  visit(d, "ALICE", 1, "snap in_use\n" + ok_click(5), {301});
  EXPECT_GT(colour_pixels(d.dir / "in_use.png", 12, 3, 236, 434, 346), 0) << "the Ok box";
  service::unlock_slot(300);
  service::close_master();
  service::close_share();
  EXPECT_EQ(stored(d).game_data[5], 0) << "slot 0 untouched";
  local(d, "NOBODY");
  ASSERT_TRUE(service::read_record(300));
  EXPECT_EQ(service::current_record().game_data[5], 0) << "the game in use was not written";
  service::close_master();
  service::close_share();
  // Free again: looked at, stored, and UnlockGame names slot 300 (0x12C), not 300 & 255.
  std::string trace = visit(d, "ALICE", 1, "", {301});
  EXPECT_NE(trace.find("UnlockGame    Size= 2   Data0=44   Data1= 1"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("EndTurn"), std::string::npos) << "nothing was played, so no end of turn";
  local(d, "NOBODY");
  ASSERT_TRUE(service::read_record(300));
  EXPECT_EQ(service::current_record().game_data[5], 1);
  service::close_master();
  service::close_share();
}


TEST(DoorTurnProgram, DoorModeOverAPseudoTerminal) {
  door_dir d("line");
  int seat = start_match(d, 1);
  line_door door;
  ASSERT_TRUE(start_line_door(&door, d, "ALICE"));
  handoff_record h = handoff_defaults();
  h.port_index = 0;  // COM1
  h.caller_seat = static_cast<int16_t>(seat);
  h.list_number = 4;
  h.game_list[0] = 1;
  ASSERT_TRUE(write_handoff((d.dir / HANDOFF_FILE).string(), h));
  planned_turn plan = plan_turn(seat);
  run_result r = d.run(plan.script + QUIT_CLICK);
  stop_line_door(&door);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_all(d.dir / "tvxterm_args.txt"), "bbsmode\n");
  service::game_record after = stored(d);
  EXPECT_EQ(after.turn, 2) << "EndTurn over the line";
  game_state got{};
  ASSERT_EQ(unpack_position(after.game_data, service::GAME_DATA_SIZE, &got), BLOCK_OK);
  EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(got.pos.board[k].count, plan.stored_view.pos.board[k].count) << k;
}

// Without a hand-off file the board ends at once, and it tells the door on
// the line its settings name, which would otherwise wait until its time-out.
TEST(DoorTurnProgram, AMissingHandoffFileEndsTheDoorsWaitAtOnce) {
  door_dir d("nohandoff");
  config::client_config c = config::client_defaults(config::CLIENT_BOARD, d.dir.c_str());
  c.com_port = 1;
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(c));
  line_door door;
  ASSERT_TRUE(start_line_door(&door, d, "ALICE"));
  run_result r = d.run("wait 10\n" + OK_CLICK);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(d.dir / "tvxterm_args.txt"));
  // The door's fatal end on the abnormal-end byte (its exit 9), well inside
  // its own time-out.
  int st = 0;
  pid_t done = 0;
  for (int i = 0; i < 100 && done == 0; ++i) {
    done = waitpid(door.pid, &st, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(door.pid, SIGTERM);
    waitpid(door.pid, &st, 0);
  }
  unsetenv("TVX_COM1");
  close(door.slave);
  ASSERT_EQ(done, door.pid) << "the door still waits";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9) << st;
}

TEST(DoorTurnProgram, AShutOutOpponentGivesAnotherRollAndANoticeLater) {
  door_dir d("extra");
  start_match(d, 1);
  // Seat 1 holds slots 18 to 23 with two each and has three to move on slot
  // 12; seat 2 waits on its bar (27) with the rest far away.
  game_state block = empty_board();
  for (int k = 18; k <= 23; ++k) block.pos.board[k] = {2, 1};
  block.pos.board[12] = {3, 1};
  block.pos.board[BAR_2] = {1, 2};
  block.pos.board[0] = {14, 2};
  store_position(d, 0, block);

  planned_turn plan = plan_turn(1, &block);
  // The roll played, leaving the game tells of the extra roll and visits it again.
  visit(d, "ALICE", 1, plan.script + QUIT_CLICK + "snap again\n" + ok_click(6));
  service::game_record r = stored(d);
  game_state s = block_of(r);
  EXPECT_EQ(r.turn, 2) << "the turn ended once the caller left";
  EXPECT_EQ(r.turn_count, 3) << "one end of turn for both rolls";
  EXPECT_EQ(s.pos.notice_flags & 1, 1);
  EXPECT_EQ(s.pos.end_turn_pending, 0);
  for (int k = 18; k <= 23; ++k) EXPECT_GE(s.pos.board[k].count, 2) << k;
  EXPECT_GT(colour_pixels(d.dir / "again.png", 12, 3, 236, 434, 346), 0) << "the Ok box of the extra roll";

  // Seat 2, still on the bar, is told at the start of the next visit.
  visit(d, "BOB", 2, "snap told\n" + ok_click(6));
  s = block_of(stored(d));
  EXPECT_EQ(s.pos.notice_flags & 1, 0);
  EXPECT_GT(colour_pixels(d.dir / "told.png", 12, 3, 236, 434, 346), 0);
}

TEST(DoorTurnProgram, FromTheLobbyThroughTheTurnAndBack) {
  // The whole chain with the real programs of build/bin: tvxterm local shows
  // the lobby, the caller picks the game whose turn is theirs, tvxterm hands
  // off to tvxboard, the turn is played, and tvxterm comes back with "bbsmode".
  std::string term = std::string(TVX_BIN_DIR) + "/tvxterm";
  if (!fs::exists(term)) GTEST_SKIP() << "tvxterm is not built";
  door_dir d("chain");
  int seat = start_match(d, 1);
  planned_turn plan = plan_turn(seat);
  // The lobby: the first game of "Games it's your turn in:" (list header at y 105),
  // then the status page's upper button (keyboard "e").
  std::string lobby = "wait 100\n" + click(280, 107) + "wait 100\n" + click(10, 170) + "wait 100\nkey e\nwait 100\n";
  std::string back = "wait 100\nsnap back\nclick 562 331\nwait 100\n";
  run_result r = d.run(lobby + plan.script + QUIT_CLICK + back, {"local", d.dir.string(), "ALICE"}, term);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d.dir / "back.png")) << "tvxterm drew the lobby again";
  service::game_record after = stored(d);
  EXPECT_EQ(after.turn, 2);
  game_state got{};
  ASSERT_EQ(unpack_position(after.game_data, service::GAME_DATA_SIZE, &got), BLOCK_OK);
  EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
  EXPECT_EQ(got.pos.last_move_count, plan.stored_view.pos.last_move_count);
  for (int k = 0; k < SLOT_COUNT; ++k) EXPECT_EQ(got.pos.board[k].count, plan.stored_view.pos.board[k].count) << k;
}

TEST(DoorTurnProgram, MatchStatusListsTheGamesOfTheMatch) {
  door_dir d("match");
  ASSERT_EQ(new_match(d, "ALICE", "BOB", 3), 0);  // a three-game match
  // Game 2 already won by BOB for 2 points.
  ASSERT_TRUE(service::read_record(1));
  service::current_record().status = 5;
  service::current_record().turn = 2;
  service::current_record().points = 2;
  service::write_record(1);
  service::close_master();
  service::close_share();
  visit(d, "ALICE", 1, click(568, 150) + "snap status\n");
  // Three game lines in light magenta, two totals in light cyan, in the panel.
  fs::path snap = d.dir / "status.png";
  EXPECT_GT(colour_pixels(snap, 13, 3, 236, 434, 346), 300);
  EXPECT_GT(colour_pixels(snap, 11, 3, 236, 434, 346), 200);
  // Line height 111 / (3 + 3) = 18: game lines at 9, 27, 45; totals at 63 and 81.
  for (int line : {9, 27, 45}) EXPECT_GT(colour_pixels(snap, 13, 3, 236 + line, 434, 236 + line + 7), 40) << line;
  for (int line : {63, 81}) EXPECT_GT(colour_pixels(snap, 11, 3, 236 + line, 434, 236 + line + 7), 40) << line;
  // "Game 2 won by BOB for 2 points." is longer than "Game 1 still in progress.".
  EXPECT_GT(colour_pixels(snap, 13, 3, 236 + 27, 434, 236 + 34), colour_pixels(snap, 13, 3, 236 + 9, 434, 236 + 16));
}

TEST(DoorTurnProgram, TheEditorsEscQuestion) {
  struct {
    const char* what;
    std::string keys;
    const char* sent;  // nullptr: nothing sent
  } cases[] = {
      {"E keeps the text, the cursor back at the top left", "type world\nkey ESC\nkey e\ntype X\nkey ESC\nkey S\n",
       "Xworld"},
      {"A drops the note", "type gone\nkey ESC\nkey a\n", nullptr},
      {"Esc drops it too; other keys are not answers", "type gone\nkey ESC\nkey q\nkey ESC\n", nullptr},
      {"a page without text is not sent", "key ESC\nkey s\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    door_dir d("esc");
    start_match(d, 1);
    std::string keys;
    for (size_t at = 0, nl; (nl = c.keys.find('\n', at)) != std::string::npos; at = nl + 1)
      keys += c.keys.substr(at, nl + 1 - at) + SETTLE;
    visit(d, "ALICE", 1, MESSAGES_CLICK + keys + "snap after\n");
    std::string file = read_all(d.dir / "MSGS0001.TVX");
    service::game_record r = stored(d);
    if (c.sent) {
      ASSERT_GE(file.size(), 18u);
      EXPECT_EQ(file.substr(18), c.sent);
      EXPECT_GT(colour_pixels(d.dir / "after.png", 10, 3, 236, 434, 346), 0);
    } else {
      EXPECT_TRUE(file.empty());
      EXPECT_EQ(r.msg_end, 0);
      // "Message has not been sent." in the colour of the player who rolled last.
      EXPECT_GT(colour_pixels(d.dir / "after.png", 12, 3, 236, 434, 346) +
                    colour_pixels(d.dir / "after.png", 15, 3, 236, 434, 346),
                0);
    }
  }
}

// The editor's pointer is the text cursor: a white bar of seven pixels,
// edged in black, six rows below the cursor's place (the top left of the
// character cell), following the cursor as text is typed.
TEST(DoorTurnProgram, TheEditorsPointerIsABarUnderTheCursor) {
  door_dir d("textbar");
  start_match(d, 1);
  visit(d, "ALICE", 1, MESSAGES_CLICK + "type ab\n" + SETTLE + "key ENTER\n" + SETTLE + "type cd\n" + SETTLE + "snap typed\n" +
                           "key ESC\n" + SETTLE + "key a\n" + SETTLE);
  // Column 3 of row 2 of the text area (left 5, top 252, 8 x 11 cells).
  const int x = 5 + 2 * 8, y = 252 + 11, bar = y + 6;
  const fs::path snap = d.dir / "typed.png";
  EXPECT_EQ(colour_pixels(snap, platform::WHITE, x, bar, x + 6, bar), 7);
  EXPECT_EQ(colour_pixels(snap, platform::BLACK, x - 1, bar, x - 1, bar), 1);
  EXPECT_EQ(colour_pixels(snap, platform::BLACK, x + 7, bar, x + 7, bar), 1);
  EXPECT_EQ(colour_pixels(snap, platform::WHITE, 5, 252, 433, 333), 7) << "nothing else of the pointer shows";
}

// Every click in help tells the door the caller is there, in local mode too
// (the service's trace, switched on in its settings, shows each request).
TEST(DoorTurnProgram, HelpClicksSendTheKeepAliveInLocalMode) {
  door_dir d("helptimer");
  start_match(d, 1);
  config::door_config c = config::door_defaults(config::DOOR_SERVICE);
  c.local_display = 1;
  ASSERT_TRUE(config::write_door_config(d.home() + "TVXDOOR.CFG", c));
  fs::copy_file(fs::path(TVX_BIN_DIR) / "tvxhelp3.hlp", d.dir / "tvxhelp3.hlp");
  // More, Help, then "The Objective", "Next Page" and "Done".
  std::string help = command(CMD_MORE) + click(164, 281) + click(568, 14) + click(568, 154) + click(568, 182);
  std::string err = visit(d, "ALICE", 1, help);
  size_t timers = 0;
  for (size_t at = err.find("UpdateTimer"); at != std::string::npos; at = err.find("UpdateTimer", at + 1)) ++timers;
  EXPECT_EQ(timers, 3u) << err;
}

TEST(DoorTurnProgram, ACallerWithoutASeatDoesNotPlay) {
  door_dir d("outsider");
  start_match(d, 1);
  // A hand-off that claims seat 1 for someone the record does not name.
  visit(d, "CAROL", 1, "snap refused\n" + ok_click(5));
  EXPECT_GT(colour_pixels(d.dir / "refused.png", 12, 3, 236, 434, 346), 0) << "the Ok box";
  service::game_record r = stored(d);
  EXPECT_EQ(r.game_data[5], 0) << "nothing stored";
  EXPECT_EQ(r.turn, 1);
  EXPECT_EQ(r.turn_count, 2);
}

TEST(DoorTurnProgram, TwoNotesAreReadOneAfterTheOther) {
  door_dir d("twonotes");
  start_match(d, 1);
  std::string one = MESSAGES_CLICK + "type one\n" + SETTLE + "key ESC\n" + SETTLE + "key s\n" + SETTLE;
  std::string two = MESSAGES_CLICK + "type two\n" + SETTLE + "key ESC\n" + SETTLE + "key s\n" + SETTLE;
  visit(d, "ALICE", 1, one + two);
  EXPECT_EQ(read_all(d.dir / "MSGS0001.TVX").size(), 2u * (18u + 3u));
  // The reader sees the first with the hint below, a click on the panel's
  // lowest lines shows the second; then nothing is left unread.
  visit(d, "BOB", 2, ok_click(5) + MESSAGES_CLICK + "snap first\n" + click(219, 341) + "snap second\n");
  int hint_first = colour_pixels(d.dir / "first.png", 15, 3, 334, 434, 346) +
                   colour_pixels(d.dir / "first.png", 12, 3, 334, 434, 346);
  int hint_second = colour_pixels(d.dir / "second.png", 15, 3, 334, 434, 346) +
                    colour_pixels(d.dir / "second.png", 12, 3, 334, 434, 346);
  EXPECT_GT(hint_first, 50) << "\"You have another message.\"";
  EXPECT_EQ(hint_second, 0);
  EXPECT_FALSE(fs::exists(d.dir / "MSGS0001.TVX"));
  service::game_record r = stored(d);
  EXPECT_EQ(r.msg_end, 0);
  EXPECT_EQ(r.msg_read[1], 0);
}
