// The dispatcher and the handler of every request. Each handler checks
// what the caller may do before it changes anything: a refused request is
// acknowledged (the link did that), answered as when nothing is done, and
// leaves every game as it was.
//
// [SECTION] helpers
// [SECTION] lobby requests
// [SECTION] joining, accepting, starting
// [SECTION] turns and the end of a game
// [SECTION] review and rankings
// [SECTION] dispatcher
#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rnd.h"
#include "rules/block.h"
#include "service/dice.h"
#include "service/history.h"
#include "service/league_slot.h"
#include "service/referee.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/parts.h"
#include "service/rankings.h"
#include "service/status.h"

namespace service {

// ---- [SECTION] helpers ----

// What this connection found when it took a game's lock (LockGame), owned
// here: only the player then on turn moves in that visit, once.
struct locked_visit {
  int slot = -1;              // the game whose lock LockGame took; -1 none
  bool in_play = false;       // stored "in play" when the lock was taken
  int turn = 0;               // the seat on turn then
  bool turn_ended = false;    // EndTurn taken in this visit
  bool turn_pending = false;  // EndTurn's fields not yet written (MainData writes them)
  bool won = false;           // the game ended in this visit: the final position may follow
  bool rolled = false;        // the door rolled for the caller in this visit
  bool acted = false;         // rolled, played, doubled or answered a double in this visit
  bool turn_passed = false;   // the end of turn is written: the caller is no longer on turn
  game_record ended{};        // EndTurn's fields, for the MainData that completes the turn
};

// The requests' part of the service's context.
struct request_state {
  uint8_t buf[1200] = {};  // the request being answered
  int16_t len = 0;
  uint8_t code = 0;
  locked_visit visit;
  bool peer_notices = false;  // the client asked for DoorNotice in SendBasics
};
request_state* new_request_state() { return new request_state; }
void delete_request_state(request_state* p) { delete p; }

// The request's slot, when it names one inside the file.
static bool request_slot(int* slot) {
  request_state& s = requests();
  *slot = lnk::decode_slot(s.buf);
  return *slot >= 0 && *slot < game_count();
}

// The slot named must be the game that SendGame loaded, which these
// requests change.
static bool held_slot(int* slot) { return request_slot(slot) && *slot == current_slot(); }

static bool visiting(int slot);
static void reload_current();

// A request that changes the held game: only from the connection that holds
// its lock, and then on the game as the file holds it now.
static bool writable_slot(int* slot) {
  if (!held_slot(slot) || !visiting(*slot)) return false;
  reload_current();
  return true;
}

// The slots of the current record's match group. A group that does not
// contain the game itself, or reaches outside the file (a damaged or
// pre-match record), is taken as the one game.
static void group_of(const game_record& r, int slot, int* first, int* end) {
  int f = r.group_first, e = r.group_end;
  if (f < 0 || e > game_count() || slot < f || slot >= e || e - f > 255) {
    f = slot;
    e = slot + 1;
  }
  *first = f;
  *end = e;
}

// The group that joining, leaving and starting write the held record to:
// every other member must still be a game of this match that has not
// started (same group, same originator), so a damaged record whose group
// reaches over other players' games writes only its own game.
static void unstarted_group_of(const game_record& r, int slot, int* first, int* end) {
  group_of(r, slot, first, end);
  for (int g = *first; g < *end; g++) {
    if (g == slot) continue;
    game_record m{};
    int st = read_record_into(g, &m) ? m.status : -1;
    bool member = (st == ST_AWAITING || st == ST_NEEDING || st == ST_FURTHER) && m.group_first == r.group_first &&
                  m.group_end == r.group_end && std::strncmp(m.seat_name[0], r.seat_name[0], NAME_SIZE) == 0;
    if (!member) {
      *first = slot;
      *end = slot + 1;
      return;
    }
  }
}

static rec_date today() {
  platform::dos_date d{};
  platform::getdate(&d);
  return rec_date{static_cast<uint16_t>(d.da_year), static_cast<uint8_t>(d.da_day),
                  static_cast<uint8_t>(d.da_mon)};
}

static rec_clock time_now() {
  platform::dos_time t{};
  platform::gettime(&t);
  return rec_clock{t.ti_min, t.ti_hour, t.ti_hund, t.ti_sec};
}

static void reply(const uint8_t* data, int n) { lnk::serve_send_frame(requests().code, data, n); }

// True when this connection holds the lock of `slot` through LockGame: the
// only way a caller's request may write that game.
static bool visiting(int slot) { return requests().visit.slot == slot && lock_held_here(slot); }

bool caller_holds_current() { return visiting(current_slot()); }

// The game as the file holds it now, for a handler that holds its lock: no
// handler writes back a copy older than the lock. The caller's seat is kept
// when it is still the caller's.
static void reload_current() {
  int seat = current_record().caller_seat;
  game_record fresh{};
  if (!read_record_into(current_slot(), &fresh)) return;
  bool own = seat >= 1 && seat <= seats_of(fresh) && same_name(fresh.seat_name[seat - 1], caller_name());
  fresh.caller_seat = static_cast<uint8_t>(own ? seat : caller_seat_of(fresh));
  if (fresh.match_games == 0) {
    fresh.match_games = 1;
    fresh.match_index = 1;
  }
  current_record() = fresh;
}

void write_current_fields(int fields) {
  const game_record mine = current_record();
  reload_current();
  game_record& r = current_record();
  // The end of turn goes to the file only with the position that completes
  // the turn (MainData); until then it waits.
  if ((fields & FIELDS_TURN) && requests().visit.turn_pending && visiting(current_slot())) {
    const game_record& e = requests().visit.ended;
    int k = e.caller_seat - 1;
    r.turn = e.turn;
    r.turn_count = e.turn_count;
    if (k == 0 || k == 1) {
      r.turn_end_date[k] = e.turn_end_date[k];
      r.turn_end_clock[k] = e.turn_end_clock[k];
      r.turn_end_time[k] = e.turn_end_time[k];
    }
    requests().visit.turn_pending = false;
    requests().visit.turn_passed = true;
  }
  if (fields & FIELDS_POSITION) std::memcpy(r.game_data, mine.game_data, GAME_DATA_SIZE);
  if (fields & FIELDS_MESSAGES) {
    r.msg_end = mine.msg_end;
    r.msg_read[0] = mine.msg_read[0];
    r.msg_read[1] = mine.msg_read[1];
  }
  if (fields & FIELDS_WINNER) {
    r.status = mine.status;
    r.turn = mine.turn;
    r.points = mine.points;
    r.finish_time = mine.finish_time;
    r.result_news = mine.result_news;
    // The player whose own act ended the game (a dropped double, a
    // resignation, a claim) played today, even without an end of turn.
    int k = mine.caller_seat - 1;
    if ((k == 0 || k == 1) && requests().visit.acted && visiting(current_slot())) {
      r.turn_end_date[k] = today();
      r.turn_end_clock[k] = time_now();
      r.turn_end_time[k] = platform::local_now();
    }
  }
  write_record(current_slot());
  compute_status(current_slot());
}

// ---- [SECTION] lobby requests ----

static_assert(lnk::WIRE_NAME_SIZE == NAME_SIZE, "names travel in their record field's size");

bool peer_takes_notices() { return requests().peer_notices; }

static void send_basics() {
  request_state& s = requests();
  s.peer_notices = (lnk::decode_basics_request(s.buf, s.len) & lnk::TAKES_NOTICES) != 0;
  lnk::basics_reply b{};
  b.game_count = game_count();
  b.reserved = 1;
  b.version = lnk::PROTOCOL_VERSION;
  set_text(b.caller_name, caller_name());
  b.league = league_member() ? 1 : 0;
  uint8_t out[lnk::BASICS_REPLY_SIZE];
  lnk::encode_basics_reply(b, out);
  reply(out, sizeof out);
}

static void send_status() {
  refresh_status_table();
  lnk::serve_send_frame(lnk::SendStatus, status_table(), game_count());
}

static void sending_new() {
  request_state& s = requests();
  int game = place_new_match(s.buf, s.len);
  lnk::send_reply_byte(new_match_reply(game));
}

static void send_game() {
  int slot;
  uint8_t out[lnk::GAME_REPLY_SIZE] = {};
  out[lnk::GAME_REPLY_FLAGS_AT] = lnk::DOOR_ROLLS;
  if (!request_slot(&slot)) {
    reply(out, sizeof out);  // an empty game: nothing there to show
    return;
  }
  // A note being written or read belongs to the game that was current.
  close_msg_stream();
  set_current_slot(slot);
  read_record(slot);
  game_record& r = current_record();
  if (r.match_games == 0) {  // a record from before matches
    r.match_games = 1;
    r.match_index = 1;
  }
  compute_status(slot);
  r.caller_seat = static_cast<uint8_t>(caller_seat_of(r));
  // The password is the players' to see; anyone else learns only that the
  // game has one (the service checks it at the join).
  game_record shown = r;
  if (!shown.caller_seat && shown.password[0]) set_text(shown.password, PASSWORD_SIZE, "*");
  encode_game_reply(shown, out);
  reply(out, sizeof out);
}

static void game_numb() {
  request_state& s = requests();
  int slot;
  if (!request_slot(&slot)) return;
  close_msg_stream();
  set_current_slot(slot);
  read_record(slot);
  // The seat is taken only when it is the caller's own: a seat named in a
  // request never makes a caller a player of someone else's game.
  int seat = lnk::decode_game_numb(s.buf).seat;
  bool own =
      seat >= 1 && seat <= seats_of(current_record()) && same_name(current_record().seat_name[seat - 1], caller_name());
  current_record().caller_seat = static_cast<uint8_t>(own ? seat : 0);
}

static void lock_game() {
  int slot;
  bool ok = request_slot(&slot) && lock_slot(slot);
  if (ok) {
    // Who is on turn now decides who moves until the lock is given back.
    game_record r{};
    read_record_into(slot, &r);
    requests().visit = locked_visit{};
    requests().visit.slot = slot;
    requests().visit.in_play = stored_state(r.status) == ST_PLAY;
    requests().visit.turn = r.turn;
  }
  lnk::send_reply_byte(ok ? lnk::LOCK_TAKEN : lnk::LOCK_IN_USE);
}

static void unlock_game() {
  int slot;
  if (!request_slot(&slot)) return;
  unlock_slot(slot);
  if (slot == requests().visit.slot) requests().visit = locked_visit{};
}

static void send_mins_left() {
  lnk::mins_left_reply m{};
  m.mins_left = static_cast<int16_t>(local_mode() ? 10 : host_time_left());
  m.mins_event = static_cast<int16_t>(local_mode() ? 20 : host_minutes_to_event());
  uint8_t out[lnk::MINS_LEFT_SIZE];
  lnk::encode_mins_left(m, out);
  reply(out, sizeof out);
}

static void find_inactive() {
  uint32_t current = activity_day_of(current_slot());
  int found = 0;
  for (int i = 0; i < game_count() && !found; i++) {
    if (status_table()[i] == 4 && static_cast<uint32_t>(activity_day_of(i)) + 1 < current) found = i + 1;
  }
  uint8_t out[lnk::FIND_INACTIVE_REPLY_SIZE];
  lnk::encode_game_number(found, out);
  reply(out, sizeof out);
}

// ---- [SECTION] joining, accepting, starting ----

// Writes the held record to every game of its group (first and further
// games), as joining and leaving do.
static void write_group_unstarted(int first, int end) {
  for (int g = first; g < end; g++) {
    write_record(g);
    compute_status(g);
    if (current_record().status == ST_NEEDING) current_record().status = ST_FURTHER;
  }
}

static bool unstarted(int status) {
  return status == ST_AWAITING || status == ST_NEEDING || status == ST_FURTHER;
}

static void change_join() {
  request_state& s = requests();
  int slot;
  if (!writable_slot(&slot)) return;
  game_record& r = current_record();
  int players = seats_of(r);
  int first, end;  // taken before the seats change: the members still show the old ones
  unstarted_group_of(r, slot, &first, &end);
  if (r.caller_seat >= 1 && r.caller_seat <= players) {
    if (!unstarted(r.status)) return;  // a game in play or over is not left this way
    // The league has the offer or the join already; the hub's answer settles it.
    if (is_league_slot(r)) return log_refused(slot, "ChangeJoin", "a league game is not left");
    int k = r.caller_seat - 1;
    players--;
    for (int j = k; j < players; j++) std::memcpy(r.seat_name[j], r.seat_name[j + 1], NAME_SIZE);
    std::memset(r.seat_name[players], 0, NAME_SIZE);
    r.player_count = static_cast<uint8_t>(players);
    r.caller_seat = 0;
    if (players == 0) {
      r.status = ST_EMPTY;
    } else if (r.status == ST_AWAITING) {
      r.status = ST_NEEDING;  // nobody is left to accept: the game needs a player again
    }
  } else {
    // Only a game that needs a player, and has a free seat, takes one; a
    // game with a password only a caller who gives it.
    if (r.status != ST_NEEDING || players >= 2) return;
    if (r.password[0]) {
      // A few tries per game and visit, each wrong one slowed down: a
      // short password must not fall to a stream of guesses.
      if (!join_tries_left(slot)) {
        log_refused(slot, "ChangeJoin", "no more password tries in this visit");
        return;
      }
      lnk::join_request j = lnk::decode_join(s.buf, s.len);
      if (std::strncmp(j.password, r.password, PASSWORD_SIZE - 1) != 0) {
        join_password_wrong(slot);
        return;
      }
    }
    set_text(r.seat_name[players], NAME_SIZE, caller_name());
    r.player_count = static_cast<uint8_t>(players + 1);
    r.caller_seat = r.player_count;
    r.status = ST_NEEDING;
  }
  write_group_unstarted(first, end);
}

static void change_wait() {
  int slot;
  if (!writable_slot(&slot)) return;
  game_record& r = current_record();
  if (seats_of(r) < 2) return;
  if (is_league_slot(r)) return;  // the hub starts a league game, with its own first mover
  // Accepting an opponent is the originator's right; a match that needs no
  // acceptance is started by one of its two players.
  if (r.status == ST_AWAITING) {
    if (r.caller_seat != 1) return;
  } else if (r.status == ST_NEEDING || r.status == ST_FURTHER) {
    if (r.caller_seat < 1 || r.caller_seat > 2) return;
  } else {
    return;  // already started or over
  }
  int first, end;
  unstarted_group_of(r, slot, &first, &end);
  r.status = ST_PLAY;
  r.turn_count = 2;
  r.match_index = 0;
  r.start_date = today();
  int32_t now = platform::local_now();
  for (int k = 0; k < seats_of(r); k++) {
    r.turn_end_date[k] = rec_date{1900, 0, 0};
    r.turn_end_clock[k] = rec_clock{};
    r.turn_end_time[k] = now;
  }
  for (int g = first; g < end; g++) {
    r.turn = static_cast<uint8_t>(door_first_mover());  // each game its own first mover
    r.match_index++;
    history_remove(g);  // what an earlier game left in the slot
    write_record(g);
    compute_status(g);
  }
}

static void set_refusable() {
  int slot;
  if (!writable_slot(&slot)) return;
  game_record& r = current_record();
  if (r.caller_seat == 0 || r.status != ST_NEEDING || seats_of(r) != 2) return;
  if (is_league_slot(r)) return;  // the first to reach the hub plays: nobody is refused
  r.status = ST_AWAITING;
  write_record(slot);
  compute_status(slot);
}

static void set_waiting() {
  int slot;
  if (!writable_slot(&slot)) return;
  game_record& r = current_record();
  // Refusing the opponent is the originator's right.
  if (r.caller_seat != 1 || r.status != ST_AWAITING || seats_of(r) != 2) return;
  // The further games of a match took the opponent with the join: they let
  // him go with the first game, as leaving does, so that he plays none of
  // them and they age together.
  int first, end;
  unstarted_group_of(r, slot, &first, &end);
  r.status = ST_NEEDING;
  r.player_count = static_cast<uint8_t>(r.player_count - 1);
  write_group_unstarted(first, end);
}

// ---- [SECTION] turns and the end of a game ----

static bool seated() {
  int seat = current_record().caller_seat;
  return seat == 1 || seat == 2;
}

// The caller may move in the current game: the lock is this connection's
// and the caller was the player on turn when it was taken. On one PC
// (local mode) there is no caller on a line to keep out, and the sysop's
// test plays both seats under one name there.
static bool on_turn_in_visit() {
  return seated() && caller_holds_current() && requests().visit.in_play &&
         (current_record().caller_seat == requests().visit.turn || local_mode());
}

// What the referee needs to know of this visit, against the game as the
// file holds it now.
static visit_facts facts_of(const game_record& fresh) {
  visit_facts v;
  v.seat = current_record().caller_seat;
  v.on_turn = on_turn_in_visit() && !requests().visit.turn_passed && stored_state(fresh.status) == ST_PLAY;
  game_record rel = fresh;
  compute_status_of(rel, current_slot());
  v.claimable = caller_holds_current() && rel.status == 3;
  v.rolled = requests().visit.rolled;
  v.acted = requests().visit.acted;
  v.turn_count = fresh.turn_count;
  return v;
}

// A refused request changes nothing; the door's log says what was refused
// and why.
static void refuse(const char* request, const char* why) { log_refused(current_slot(), request, why); }

static void end_turn() {
  if (!seated()) {
    print("No Player Number.");
    return;
  }
  // One end of turn per visit, by the player who was on turn.
  if (!on_turn_in_visit() || requests().visit.turn_ended) return;
  reload_current();
  game_record& r = current_record();
  int k = r.caller_seat - 1;
  if (stored_state(r.status) < ST_FINISHED) r.turn = static_cast<uint8_t>((r.turn % 2) + 1);
  r.turn_count++;
  r.turn_end_date[k] = today();
  r.turn_end_clock[k] = time_now();
  r.turn_end_time[k] = platform::local_now();
  requests().visit.turn_ended = true;
  requests().visit.turn_pending = true;  // written with the position that completes the turn
  requests().visit.ended = r;
  compute_status(current_slot());
}

// The game ends with the service's own result: status, winner, points, the
// history's last lines and the rankings.
static void record_result(const uint8_t* before_block, const judgement& j, int fields) {
  game_record& r = current_record();
  r.status = ST_FINISHED;
  r.turn = static_cast<uint8_t>(j.winner);
  r.points = static_cast<int8_t>(j.points);
  r.finish_time = platform::local_now();
  // The player whose act did not end the game learns how it ended at the
  // next look at the lobby: the winner of a dropped double or a
  // resignation, the loser of a forfeit claim.
  bool by_loser = j.kind == WRITE_DROP || j.kind == WRITE_RESIGN;
  r.result_news = static_cast<uint8_t>(by_loser ? j.winner : j.kind == WRITE_CLAIM ? rules::other_seat(j.winner) : 0);
  requests().visit.won = true;
  write_current_fields(fields | FIELDS_WINNER);
  note_turn_stored(history_path(current_slot()));
  history_winner(current_slot(), before_block, j.winner, j.points, j.kind == WRITE_CLAIM);
  // The rankings scan reads into records of its own; the current record
  // and its caller's seat stay as written.
  write_rankings();
}

static void main_data() {
  request_state& s = requests();
  if (!seated()) {
    refuse("MainData", "the caller has no seat in the game");
    return;
  }
  game_record before{};
  if (!read_record_into(current_slot(), &before)) return;
  visit_facts v = facts_of(before);
  // The player on turn, a claim of the idle opponent's game, or the final
  // position of a game that ended in this visit; a player viewing a game
  // on the opponent's turn stores nothing.
  if (!v.on_turn && !v.claimable && !(caller_holds_current() && requests().visit.won)) {
    if (!same_position(before.game_data, s.buf, s.len)) refuse("MainData", "not the caller's turn");
    return;
  }
  rules::position accepted{};
  judgement j = judge_position(before.game_data, s.buf, s.len, v, door_draw, &accepted);
  if (j.kind == WRITE_REFUSED) {
    refuse("MainData", j.why);
    return;
  }
  if (j.kind != WRITE_SAME) requests().visit.acted = true;
  // Bytes 156 to 163 of game_data keep what the file holds.
  std::memcpy(current_record().game_data, before.game_data, GAME_DATA_SIZE);
  rules::encode_block(accepted, current_record().game_data);
  int fields = FIELDS_POSITION;
  if (requests().visit.turn_pending) {
    if (j.turn_done || j.winner)
      fields |= FIELDS_TURN;
    else
      refuse("EndTurn", "no turn was played");
  }
  // The position as stored, byte for byte, and no turn to pass: nothing to write.
  if (!(fields & FIELDS_TURN) && std::memcmp(current_record().game_data, before.game_data, GAME_DATA_SIZE) == 0) return;
  bool ends = j.winner != 0 && stored_state(before.status) == ST_PLAY;
  if (ends) {
    history_position(current_slot(), before.game_data, current_record().game_data, requests().visit.turn);
    record_result(before.game_data, j, fields);
    return;
  }
  write_current_fields(fields);
  note_turn_stored(history_path(current_slot()));
  history_position(current_slot(), before.game_data, current_record().game_data, requests().visit.turn);
}

static void send_main() {
  lnk::serve_send_frame(lnk::MainData, current_record().game_data, GAME_DATA_SIZE);
  close_msg_stream();
}

// The door rolls the caller's dice and stores them with the game before the
// caller sees them: leaving and coming back finds the same roll.
static void roll_dice() {
  uint8_t out[lnk::DICE_SIZE] = {0, 0};
  game_record fresh{};
  if (seated() && read_record_into(current_slot(), &fresh)) {
    visit_facts v = facts_of(fresh);
    const char* why = roll_refusal(fresh.game_data, v);
    if (why) {
      refuse("RollDice", why);
    } else {
      int d0 = 0, d1 = 0;
      door_roll(&d0, &d1);
      std::memcpy(current_record().game_data, fresh.game_data, GAME_DATA_SIZE);
      put_roll(current_record().game_data, d0, d1);
      write_current_fields(FIELDS_POSITION);
      requests().visit.rolled = requests().visit.acted = true;
      out[0] = static_cast<uint8_t>(d0);
      out[1] = static_cast<uint8_t>(d1);
    }
  }
  if (!seated()) refuse("RollDice", "the caller has no seat in the game");
  reply(out, sizeof out);
}

static void set_winner() {
  request_state& s = requests();
  lnk::winner_request w = lnk::decode_winner(s.buf);
  int winner = w.seat;
  if (!seated() || (winner != 1 && winner != 2) || !caller_holds_current()) {
    refuse("SetWinner", "not a player of the game holding its lock, or no such seat");
    return;
  }
  game_record fresh{};
  if (!read_record_into(current_slot(), &fresh)) return;
  // The result is the stored position's: the MainData before it recorded
  // the end. A game already over keeps the result it has; the points sent
  // are only compared.
  if (stored_state(fresh.status) == ST_FINISHED) {
    if (fresh.turn != winner) refuse("SetWinner", "the game was won by the other seat");
    else if (fresh.points != static_cast<int8_t>(w.points)) refuse("SetWinner", "the points are the service's own");
    return;
  }
  if (stored_state(fresh.status) != ST_PLAY) return;
  shown_result shown = stored_result(fresh.game_data);
  if (shown.winner != winner) {
    refuse("SetWinner", "the stored position shows no such result");
    return;
  }
  // A block of an earlier version that shows the end with the record
  // still in play: the result it shows is recorded.
  judgement j;
  j.kind = WRITE_SAME;
  j.winner = shown.winner;
  j.points = shown.points;
  current_record().status = ST_FINISHED;
  record_result(fresh.game_data, j, 0);
}

static void match_status() {
  int first, end;
  group_of(current_record(), current_slot(), &first, &end);
  lnk::match_game games[256] = {};
  int n = 0;
  for (int g = first; g < end; g++) {
    game_record r{};
    read_record_into(g, &r);
    games[n++] = lnk::match_game{r.turn, r.points};
  }
  uint8_t out[2 * 256];
  reply(out, lnk::encode_match_status(games, n, out));
}

// ---- [SECTION] review and rankings ----

static void send_review() {
  uint8_t out[lnk::REVIEW_REPLY_SIZE] = {};
  int slot;
  if (!request_slot(&slot)) {
    reply(out, sizeof out);
    return;
  }
  game_record r{};
  if (!read_record_at(slot, &r)) read_record_into(slot, &r);
  int stored = stored_state(r.status);
  bool over = stored == ST_FINISHED || stored == ST_EXPIRED;
  int seat = caller_seat_of(r);
  compute_status_of(r, slot);
  lnk::review_reply v{};
  v.end = static_cast<uint8_t>(over ? stored_end(r.game_data) : lnk::GAME_END_NONE);
  v.news = over && v.end != lnk::GAME_END_NONE && v.end != lnk::GAME_END_BORNE_OFF && seat != 0 &&
           r.result_news == seat;
  v.status = r.status;
  v.skill = r.skill;
  v.forfeit_days = r.forfeit_days;
  v.turn = r.turn;
  v.points = r.points;
  v.match_index = r.match_index;
  v.match_games = r.match_games;
  v.turn_count = r.turn_count;
  for (int k = 0; k < 2; k++) {
    v.turn_end_date[k] = lnk::review_date{r.turn_end_date[k].year, r.turn_end_date[k].day, r.turn_end_date[k].month};
    set_text(v.seat_name[k], r.seat_name[k]);
  }
  lnk::encode_review(v, out);
  reply(out, sizeof out);
}

// The caller has been told how the finished game ended (SendReview's
// news): it is not told again. The record is written as it stands, with
// its write time: a finished game ages as before.
static void result_seen() {
  int slot;
  if (!request_slot(&slot)) return;
  bool taken = false;
  if (!probe_lock(slot, &taken)) return;  // in use on another node: told again next time
  game_record r{};
  int stored = read_record_into(slot, &r) ? stored_state(r.status) : -1;
  int seat = caller_seat_of(r);
  if ((stored == ST_FINISHED || stored == ST_EXPIRED) && seat != 0 && r.result_news == seat) {
    r.result_news = 0;
    bool opened = !master_is_open();
    if (!opened || open_master()) {
      if (!write_record_at(slot, r)) log_file_error(master_path(), "clearing a result told");
      if (opened) close_master();
    }
  }
  if (taken) unlock_slot(slot);
}

static void send_rankings() {
  bool local = local_mode();
  const char* name = (local || caller_ansi()) ? settings().ansi_rankings_path : settings().ascii_rankings_path;
  // The league's list beside the BBS's own, when the terminal asks for it.
  const request_state& q = requests();
  if (league_member() && q.len >= 1 && q.buf[0] == lnk::RANKINGS_LEAGUE)
    name = (local || caller_ansi()) ? LEAGUE_RANKINGS_ANSI : LEAGUE_RANKINGS_ASCII;
  std::string path = name[0] == '/' ? std::string(name) : home_dir() + name;
  std::string text;
  bool ok = platform::read_file(path, &text);
  if (local) {
    print(ok ? text.c_str() : "Unable to read rankings file");
    return;
  }
  if (ok) {
    // 0xFF ends the transfer at the terminal; one inside a player's name
    // would end it early and leave the rest of the text on the line.
    for (char& c : text) if (static_cast<unsigned char>(c) == 0xFF) c = ' ';
    lnk::serve_send_text(text.data(), text.size());
  } else {
    show_text("Unable to read rankings file");
  }
  const char end = static_cast<char>(0xFF);
  lnk::serve_send_text(&end, 1);
  clear_local();
}

// ---- [SECTION] dispatcher ----

// The trace shows data bytes 0, 1, 2 and 9; byte 9 keeps the label "Data3"
// that sysops have always read there.
std::string trace_line(uint8_t code, const uint8_t* buf, int len) {
  constexpr int SHOWN_AS_DATA3 = 9;
  char line[160];
  std::snprintf(line, sizeof line, "Fcn=%2d %-12s  Size=%2d   Data0=%2d   Data1=%2d   Data2=%2d   Data3=%2d\n", code,
                lnk::request_name(code), len, static_cast<int8_t>(buf[0]), static_cast<int8_t>(buf[1]),
                static_cast<int8_t>(buf[2]), static_cast<int8_t>(buf[SHOWN_AS_DATA3]));
  return line;
}

// Runs the handler of the request in request_buf; false after QuitProg.
static bool run_request() {
  request_state& s = requests();
  if (trace_on()) print(trace_line(s.code, s.buf, s.len).c_str());
  clear_turn_stored();
  switch (s.code) {
    case lnk::SendBasics: send_basics(); break;
    case lnk::SendStatus: send_status(); break;
    case lnk::SendingNew: sending_new(); break;
    case lnk::SendGame: send_game(); break;
    case lnk::ChangeJoin: change_join(); break;
    case lnk::ChangeWait: change_wait(); break;
    case lnk::MsgHeader: msg_header_request(s.buf, s.len); break;
    case lnk::MsgData: msg_data_request(s.buf, s.len); break;
    case lnk::SendMsg: send_msg_request(); break;
    case lnk::EndTurn: end_turn(); break;
    case lnk::GameNumb: game_numb(); break;
    case lnk::LockGame: lock_game(); break;
    case lnk::UnlockGame: unlock_game(); break;
    case lnk::QuitProg: close_msg_stream(); return false;
    case lnk::SetWinner: set_winner(); break;
    case lnk::SendRankings: send_rankings(); break;
    case lnk::SendMinsLeft: send_mins_left(); break;
    case lnk::FindInactive: find_inactive(); break;
    case lnk::MainData: main_data(); break;
    case lnk::SendMain: send_main(); break;
    case lnk::SetRefusable: set_refusable(); break;
    case lnk::SetWaiting: set_waiting(); break;
    case lnk::MatchStatus: match_status(); break;
    case lnk::OpenMaster: open_master(); break;
    case lnk::CloseMaster: close_master(); break;
    case lnk::SendReview: send_review(); break;
    case lnk::SendMsgTxt: send_msg_txt_request(); break;
    case lnk::SendMsgPtr: send_msg_ptr_request(); break;
    case lnk::RollDice: roll_dice(); break;
    case lnk::ResultSeen: result_seen(); break;
    default: break;  // the other door game's codes and unknown ones: acknowledged, dropped
  }
  return true;
}

// Receives one request into request_buf; false when it was refused.
static bool receive_request() {
  request_state& s = requests();
  std::memset(s.buf, 0, 4);
  uint8_t code = 0;
  int len = lnk::serve_receive_frame(s.buf, &code);
  if (len < 0) return false;
  s.code = code;
  s.len = static_cast<int16_t>(len);
  return true;
}

void dispatch_one() {
  if (receive_request()) run_request();
}

void dispatch_requests() {
  for (;;) {
    if (!receive_request()) continue;
    if (!run_request()) return;
  }
}

void handle_request(uint8_t code, const uint8_t* data, int len) {
  request_state& s = requests();
  std::memset(s.buf, 0, 4);
  if (len < 0) len = 0;
  if (len > static_cast<int>(sizeof s.buf)) return;  // longer than the request buffer
  if (len) std::memcpy(s.buf, data, len);
  s.code = code;
  s.len = static_cast<int16_t>(len);
  run_request();
}

}  // namespace service
