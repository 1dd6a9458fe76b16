// The door turn: the visit of each game of the hand-off list, the notices
// at the start of a visit, the end of the turn, and the requests the turn
// commands need (stored roll, winner, match status) through game::door_hooks.
//
// [SECTION] requests  [SECTION] position  [SECTION] notices  [SECTION] visit
#include "game/door_turn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/board_draw.h"
#include "game/board_main.h"
#include "game/handoff.h"
#include "game/position.h"
#include "game/position_block.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/turn.h"
#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/mouse.h"
#include "platform/rnd.h"
#include "platform/serial.h"
#include "screens/grid.h"
#include "screens/panel.h"
#include "screens/link_port.h"
#include "game/title.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"

namespace game {

using namespace platform;

namespace {

// The door turn's own state, owned here: the hand-off file as read and the
// record of the game being visited.
struct door_turn_state {
  handoff_record handoff = handoff_defaults();
  service::game_record record{};
  bool port_open = false;
  bool door_rolls = false;  // SendGame said the door rolls the dice (RollDice)
};
door_turn_state d;

uint8_t g_reply[lnk::REPLY_BUF];  // replies land here (the link's buffer size)

// ---- [SECTION] requests ----

void send_none(uint8_t code) { lnk::send_frame(code, nullptr, 0); }

void send_slot(uint8_t code, int slot) {
  uint8_t b[lnk::SLOT_SIZE];
  lnk::encode_slot(slot, b);
  lnk::send_frame(code, b, sizeof b);
}

int lock_game(int slot) {
  send_slot(lnk::LockGame, slot);
  uint8_t byte = 0;
  lnk::receive_link_byte(&byte);
  return byte;
}

void send_update_timer() { send_none(lnk::UpdateTimer); }

void store_roll();

void send_winner_request(int player, int points) {
  uint8_t b[lnk::WINNER_SIZE];
  lnk::encode_winner(lnk::winner_request{static_cast<uint8_t>(player), static_cast<uint8_t>(points)}, b);
  lnk::send_frame(lnk::SetWinner, b, sizeof b);
}

// A door that referees records the end with the position that shows it and
// its own points (a forfeit claim is scored by its own draw): the position
// is stored first and read back, and SetWinner confirms with the door's
// figure. A door of the original table takes the winner first, then the
// position, so that an abnormal end between the two never leaves a block in
// play under a finished record.
void send_winner(int player, int points) {
  if (!d.door_rolls) {
    send_winner_request(player, points);
    store_roll();
    return;
  }
  store_roll();
  game_state& s = gs();
  if (s.local_player == 2) mirror_position(&s, &client_cfg());
  int16_t made = s.moves_made;
  if (!fetch_position() && s.local_player == 2) mirror_position(&s, &client_cfg());
  s.moves_made = made;
  if (s.pos.winner == player) points = game_points(player);
  send_winner_request(player, points);
}

bool door_dice(int* d0, int* d1, bool* refused) {
  if (!d.door_rolls) return false;
  send_none(lnk::RollDice);
  int n = lnk::receive_frame(g_reply, lnk::RollDice);
  lnk::dice_reply r = lnk::decode_dice(g_reply, n);
  *refused = r.d0 == 0;
  *d0 = r.d0;
  *d1 = r.d1;
  return true;
}

int match_status(int* seat, int* points, int max_games) {
  send_none(lnk::MatchStatus);
  int n = lnk::receive_frame(g_reply, lnk::MatchStatus);
  lnk::match_game games[lnk::REPLY_BUF / 2];  // as many as a reply can hold
  int count = lnk::decode_match_status(g_reply, n, games, std::min(max_games, lnk::REPLY_BUF / 2));
  for (int i = 0; i < count; ++i) {
    seat[i] = games[i].turn;
    points[i] = games[i].points;
  }
  return count;
}

int match_games() { return d.record.match_games; }

int next_game_available() {
  int j = gs().list_index + 1;
  return j < GAME_LIST_SIZE && gs().game_list[j] > 0;
}

void line_abort() {
  lnk::send_abort();
  if (d.port_open) serial_close(d.handoff.port_index);
  d.port_open = false;
}

// The link's error prompt inside the board screen: Yes ends the program
// through the abort handler and never comes back.
int link_prompt(const char* message) {
  screens::ask_exit(message);
  return 0;
}

// After a roll or a winner: stored at once, then back to the caller's view.
void store_roll() {
  send_position();
  if (gs().local_player == 2) mirror_position(&gs(), &client_cfg());
}

// ---- [SECTION] notices ----

int text_h() {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  return textheight("T");
}


void two_lines(const char* first, const char* second, int colour_choice) {
  screens::msg_high(first, colour_choice);
  screens::msg_below(second, colour_choice, text_h() + 3);
}

void title_status_buttons() {
  screens::set_panel_dirty(true);
  panel_title();
  draw_status_panel();
  refresh_buttons();
}

void notice_ok(const char* text, int row) {
  screens::panel_clear();
  screens::tell_ok(text, row);
}

// The caller holds every point of the home board (slots 18 to 23) with two
// or more and the opponent waits on the bar: the caller rolls again.
bool opponent_shut_out() {
  const game_state& s = gs();
  for (int k = 18; k <= 23; ++k)
    if (s.pos.board[k].owner != s.local_player || s.pos.board[k].count < 2) return false;
  return s.pos.board[BAR_2].count > 0;
}

// `extra_pass`: the visit again after the caller was given another roll;
// bit 0 was just set by the caller for the opponent, not for the caller.
void visit_notices(int find_inactive, bool extra_pass) {
  game_state& s = gs();
  const service::game_record& r = d.record;
  char text[96];
  int me = s.local_player;
  if (find_inactive != 0) {
    s.other_game_due = 1;
    screens::panel_clear();
    int seat = r.caller_seat == 1 || r.caller_seat == 2 ? r.caller_seat : me;
    two_lines(r.seat_name[seat - 1], "Before playing in this game:", me);
    std::snprintf(text, sizeof text, "You must take your turn in game %d!", find_inactive);
    screens::tell_ok(text, 6);
    refresh_buttons();
  }
  if (s.minutes_left <= 5) {
    std::snprintf(text, sizeof text, "You have only %d minutes left.", s.minutes_left);
    notice_ok(text, 5);
  }
  if (!extra_pass && s.pos.board[BAR_1].count > 0 && s.pos.board[BAR_1].owner == me && (s.pos.notice_flags & 1)) {
    screens::panel_clear();
    two_lines("Your opponent took multiple turns while", "you were on the bar and could not move.", me);
    screens::tell_ok("Click on Ok", 6);
    s.pos.notice_flags &= ~1;
    refresh_buttons();
  }
  if ((s.pos.notice_flags & 4) && r.turn == me) {
    s.pos.notice_flags &= ~4;
    notice_ok(s.pos.winner ? "Your opponent declined your double." : "Your opponent accepted your double.", 5);
    refresh_buttons();
  }
  if (s.pos.end_reason != 0) {
    bool forfeit = (s.pos.notice_flags & 2) != 0;
    bool won = r.turn == me;
    const char* t = forfeit ? (won ? "Your opponent forfeited due to inactivity."
                                   : "You forfeited this game due to inactivity.")
                            : (won ? "Your opponent resigned." : "You resigned this game.");
    notice_ok(t, 5);
    refresh_buttons();
  }
  if (s.pos.double_offered_by != 0 && s.pos.double_offered_by != me && s.pos.winner == 0) {
    screens::panel_clear();
    answer_double();
    refresh_buttons();
  }
  if (s.unread_messages) {
    notice_ok("You have an unread message waiting.", 5);
    refresh_buttons();
  }
  if (r.status == 3 && s.pos.winner == 0 && (r.turn == 1 || r.turn == 2)) {
    screens::panel_clear();
    // An opponent who has not ended a turn since the match began has no
    // date of their own ("00/00/00"): the day the game began stands for it.
    bool none = r.turn_end_date[r.turn - 1].month == 0 && r.start_date.month != 0;
    const service::rec_date& dt = none ? r.start_date : r.turn_end_date[r.turn - 1];
    const service::rec_clock& ck = r.turn_end_clock[r.turn - 1];
    // Two digits of the year: years past 1999 would otherwise show as 100 and up.
    int year = dt.year < 1900 ? 0 : (dt.year - 1900) % 100;
    if (none)
      std::snprintf(text, sizeof text, "%02d/%02d/%02d.", dt.month % 100, dt.day % 100, year);
    else
      std::snprintf(text, sizeof text, "%02d/%02d/%02d at %02d:%02d.", dt.month % 100, dt.day % 100, year,
                    ck.hour % 100, ck.minute % 100);
    two_lines("Your opponent has not played since", text, me);
    if (screens::ask_yes_no("Do you want to claim a forfeit?", 0, 6)) {
      s.pos.notice_flags |= 2;
      s.pos.end_reason = static_cast<int8_t>(random(10) + 10 < r.turn_count / 2 ? 1 : 2);
      declare_winner(me);
    }
    title_status_buttons();
  }
}

// Why a record cannot be played by this caller, or null.
const char* not_playable(const service::game_record& r) {
  int st = r.status;
  if (st < 1 || st > 5) return "Game %d is not in play.";
  if (r.turn != 1 && r.turn != 2) return "Game %d is not in play.";
  return nullptr;
}

// The sysop's test seat: seat 1 is "Sysop", seat 2 the test name, and the
// seat played carries the caller's name.
void test_seat_names() {
  game_state& s = gs();
  service::set_text(s.seat_name[1], sizeof s.seat_name[1], "Sysop");
  service::set_text(s.seat_name[2], sizeof s.seat_name[2], TEST_SEAT_NAME);
  if (d.handoff.caller_name[0])
    service::set_text(s.seat_name[s.local_player], sizeof s.seat_name[s.local_player], d.handoff.caller_name);
}

void fetch_record(int slot) {
  game_state& s = gs();
  send_slot(lnk::SendGame, slot);
  int n = lnk::receive_frame(g_reply, lnk::SendGame);
  std::memset(s.game_record, 0, sizeof s.game_record);
  int rec = n < service::REPLY_RECORD_SIZE ? n : service::REPLY_RECORD_SIZE;
  if (rec > 0) std::memcpy(s.game_record, g_reply, static_cast<size_t>(rec));
  service::decode_game_reply(g_reply, n, &d.record);
  d.door_rolls = (lnk::decode_game_reply_flags(g_reply, n) & lnk::DOOR_ROLLS) != 0;
}

// The test seat's turn is stored as that seat's: the service is told the
// seat played. A service in this process first takes the seat's player for
// the caller (the sysop owns the files it runs on); the door's service
// takes the seat only when it is the caller's own, so a caller on a line
// never plays another player's game.
void take_test_seat(int slot) {
  game_state& s = gs();
  int seat = s.local_player;
  if (s.local_mode && d.record.seat_name[seat - 1][0]) {
    service::set_caller_name(d.record.seat_name[seat - 1]);
    fetch_record(slot);  // the status as that player sees it
  }
  uint8_t b[lnk::GAME_NUMB_REQUEST_SIZE];
  lnk::encode_game_numb(lnk::game_numb_request{static_cast<int16_t>(slot), static_cast<uint8_t>(seat)}, b);
  lnk::send_frame(lnk::GameNumb, b, sizeof b);
}

// Without the hand-off file the line is the one TVXBOARD.CFG names. The
// door is still in its binary conversation there: the abnormal-end byte ends
// the visit at once instead of leaving it to time out.
void abort_on_settings_port() {
  const config::client_config& c = client_cfg();
  int index = c.com_port - 1;
  if (index < 0 || index > 3) return;
  lnk::set_mode(lnk::LINK_CLIENT);
  lnk::set_client_port(index);
  serial_init(c.irq_line);
  if (!serial_open(index, static_cast<uint16_t>(c.baud_rate), 'N', 8, 1, 16, 0)) return;
  lnk::send_abort();
  serial_close(index);
}

bool connect() {
  const handoff_record& h = d.handoff;
  game_state& s = gs();
  s.local_mode = h.local_flag ? 1 : 0;
  lnk::set_error_prompt(link_prompt);
  lnk::set_exit_handler([] { abort_program(); });
  if (s.local_mode) {
    if (!service::local_start(h.master_dir, h.caller_name)) {
      screens::tell_ok("Unable to open the master file.", 5);
      return false;
    }
    screens::idle_setup(screens::IDLE_BOARD_SECONDS, screens::IDLE_ACTIVE, send_update_timer,
                        screens::IDLE_LOCAL_SERVICE);
  } else {
    lnk::set_mode(lnk::LINK_CLIENT);
    // The door may end the visit with a notice: the board shows it in its box.
    lnk::set_notice_handler([](const char* text) { screens::tell_ok(text, 5); });
    // The file holds the rate as a 16-bit word: 38400 and 57600 read as
    // negative when widened with sign, so the word's bits are what counts.
    screens::open_link_port(h.port_index + 1, static_cast<uint16_t>(h.baud), h.irq, 4000);
    d.port_open = true;
    screens::idle_setup(screens::IDLE_BOARD_SECONDS, screens::IDLE_ACTIVE, send_update_timer);
  }
  return true;
}

}  // namespace

service::game_record& door_record() { return d.record; }

void door_close_line() {
  if (d.port_open) serial_close(d.handoff.port_index);
  d.port_open = false;
}

void update_unread() {
  game_state& s = gs();
  int k = s.local_player == 2 ? 1 : 0;
  s.unread_messages = d.record.msg_read[k] != d.record.msg_end;
}

// ---- [SECTION] position ----

bool fetch_position() {
  game_state& s = gs();
  send_none(lnk::SendMain);
  int n = lnk::receive_frame(g_reply, lnk::MainData);
  game_state trial = s;
  reset_routes();
  unpack_result u = unpack_position(g_reply, n < 0 ? 0 : static_cast<size_t>(n), &trial);
  if (u == BLOCK_DAMAGED) return false;
  std::memcpy(trial.route, s.route, sizeof s.route);
  s = trial;
  if (u == BLOCK_NEW_GAME) reset_position();
  if (s.local_player == 2) mirror_position(&s, &client_cfg());
  return true;
}

void send_position() {
  game_state& s = gs();
  if (s.local_player == 2) mirror_position(&s, &client_cfg());
  uint8_t block[POSITION_BLOCK_SIZE];
  pack_position(s, block);
  lnk::send_frame(lnk::MainData, block, POSITION_BLOCK_SIZE);
}

// ---- [SECTION] visit ----

namespace {

void install_door_hooks() {
  door_hooks hooks{};
  hooks.door_dice = door_dice;
  hooks.store_roll = store_roll;
  hooks.send_winner = send_winner;
  hooks.match_status = match_status;
  hooks.match_games = match_games;
  hooks.next_game_available = next_game_available;
  hooks.line_abort = line_abort;
  set_door_hooks(hooks);
}

// The record, the time left, the seats and the position of a locked game;
// null when it can be played, else why not (a format with the game number).
const char* fetch_visit(int slot) {
  game_state& s = gs();
  fetch_record(slot);
  if (s.test_seat) take_test_seat(slot);
  send_none(lnk::SendMinsLeft);
  int m = lnk::receive_frame(g_reply, lnk::SendMinsLeft);
  lnk::mins_left_reply mins = lnk::decode_mins_left(g_reply, m);
  int16_t a = mins.mins_left, b = m >= lnk::MINS_LEFT_SIZE ? mins.mins_event : a;
  s.minutes_left = a < b ? a : b;
  // Without a seat of the caller's the service would refuse the end of
  // the turn and the notes, so such a game is not played.
  if (!s.test_seat) s.local_player = static_cast<int16_t>(d.record.caller_seat);
  const char* why = not_playable(d.record);
  if (!why && s.local_player != 1 && s.local_player != 2) why = "You are not a player in game %d.";
  if (why) return why;
  s.roller = d.record.turn;
  if (s.test_seat) {
    test_seat_names();
  } else {
    for (int p = 1; p <= 2; ++p) service::set_text(s.seat_name[p], sizeof s.seat_name[p], d.record.seat_name[p - 1]);
  }
  // A fresh visit.
  s.replay_done = 0;
  s.moves_made = 0;
  s.other_game_due = 0;
  std::memset(s.dice_set_aside, 0, sizeof s.dice_set_aside);
  if (!fetch_position()) return "Game %d has a damaged position; it can not be played.";
  return nullptr;
}

// The board and the notices, then the caller's play until the board's loop ends.
void play_visit(int slot, bool extra_pass) {
  game_state& s = gs();
  update_unread();
  // No roll in progress: the dice belong to whoever moved last.
  if (s.pos.moves_left == 0) s.roller = static_cast<int16_t>(rules::next_seat(s.roller));
  s.other_player = static_cast<int16_t>(rules::other_seat(s.roller));
  set_title_game(true, slot, d.record.match_index, d.record.match_games);
  redisplay_game();
  mouse_show();
  display_hold(false);  // the whole board, shown at once
  send_none(lnk::FindInactive);
  int f = lnk::receive_frame(g_reply, lnk::FindInactive);
  visit_notices(lnk::decode_game_number(g_reply, f), extra_pass);
  s.loop_exit = 0;
  main_loop();
}

// After the board's loop: a finished turn is reported and the position
// stored. True when the opponent cannot move and the caller plays again
// (the position is stored, the end of the turn not yet reported).
bool finish_turn() {
  game_state& s = gs();
  if (s.pos.turn_started == 1 && s.pos.moves_left == 0) {
    s.pos.turn_started = 0;
    s.pos.end_turn_pending = 1;
    if (opponent_shut_out() && s.pos.double_offered_by == 0 && s.pos.end_reason == 0 && s.pos.winner == 0) {
      screens::panel_clear();
      two_lines("Your opponent can not move,", "so you may take another turn.", s.local_player);
      screens::tell_ok("Click on Ok", 6);
      s.pos.notice_flags |= 1;
      send_position();
      return true;
    }
  }
  if (s.pos.end_turn_pending == 1) {
    s.pos.end_turn_pending = 0;
    s.pos.last_move_count = s.moves_made;
    send_none(lnk::EndTurn);
  }
  send_position();
  return false;
}

enum visit_end { VISIT_REFUSED, VISIT_NEXT, VISIT_QUIT };

// One locked game of the list: its visits until the caller leaves it.
// Refused only when not even the first visit could be played.
visit_end visit_game(int slot) {
  bool extra_pass = false;
  for (;;) {
    if (const char* why = fetch_visit(slot)) {
      char text[96];
      std::snprintf(text, sizeof text, why, slot + 1);
      notice_ok(text, 5);
      return extra_pass ? VISIT_NEXT : VISIT_REFUSED;
    }
    play_visit(slot, extra_pass);
    if (!finish_turn()) return gs().loop_exit == 1 ? VISIT_QUIT : VISIT_NEXT;
    extra_pass = true;
  }
}

// One pass over the caller's list; true when a game was visited.
bool play_list() {
  game_state& s = gs();
  bool visited = false;
  for (int i = 0; i < GAME_LIST_SIZE; ++i) {
    if (s.game_list[i] <= 0) continue;
    s.list_index = static_cast<int16_t>(i);
    int slot = s.game_list[i] - 1;
    s.current_slot = static_cast<int16_t>(slot);
    if (lock_game(slot) == lnk::LOCK_IN_USE) {
      char text[96];
      std::snprintf(text, sizeof text, "Game %d is in use by another player.", slot + 1);
      notice_ok(text, 5);
      continue;
    }
    visit_end end = visit_game(slot);
    send_slot(lnk::UnlockGame, slot);
    if (end != VISIT_REFUSED) visited = true;
    if (end == VISIT_QUIT) break;
  }
  return visited;
}

}  // namespace

bool door_turn() {
  game_state& s = gs();
  s.opening_pending = 0;
  if (!read_own_or_file_handoff(&d.handoff)) {
    abort_on_settings_port();
    screens::panel_clear();
    screens::tell_ok("Unable to open gamerec.tvx file for input.", 5);
    return false;
  }
  std::memcpy(s.game_list, d.handoff.game_list, sizeof s.game_list);
  if (s.test_seat) s.local_player = static_cast<int16_t>(s.test_seat == TEST_SEAT_2 ? 2 : 1);
  if (!connect()) return false;
  install_door_hooks();
  for (;;) {
    bool visited = play_list();
    s.local_player = static_cast<int16_t>(rules::next_seat(s.local_player));
    // The sysop's alternating test plays the list again as the other seat,
    // also after Quit (the last game offers no Next Game, so Quit is how a
    // pass ends) until Esc ends the program; a pass that reached no game
    // would only spin.
    if (s.test_seat != TEST_SEAT_ALTERNATE || !visited) break;
  }
  return true;
}

}  // namespace game
