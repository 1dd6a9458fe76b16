// Caller-relative status and activity day of each slot, the start-of-visit
// purge of stale games, and the placement of a new match.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/payloads.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "service/history.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"
#include "service/league_slot.h"
#include "service/master.h"
#include "service/parts.h"
#include "service/status.h"

namespace service {

static constexpr int64_t DAY = 86400;

// The status part of the service's context.
struct status_state {
  int8_t table[MAX_SLOTS] = {};               // caller-relative status per slot
  uint16_t activity_day[MAX_SLOTS] = {};      // day of the last activity per slot
  int32_t visit_now = platform::local_now();  // local_now at the start of the visit's purge
};
status_state* new_status_state() { return new status_state; }
void delete_status_state(status_state* p) { delete p; }

const int8_t* status_table() { return statuses().table; }
int status_of(int slot) { return slot >= 0 && slot < MAX_SLOTS ? statuses().table[slot] : 0; }
uint16_t activity_day_of(int slot) { return slot >= 0 && slot < MAX_SLOTS ? statuses().activity_day[slot] : 0; }
int32_t visit_now() { return statuses().visit_now; }

int seats_of(const game_record& r) { return r.player_count > 2 ? 2 : r.player_count; }

int caller_seat_of(const game_record& r) {
  int seat = 0;
  for (int k = 0; k < seats_of(r); k++) {
    if (same_name_field(r.seat_name[k], caller_name())) seat = k + 1;
  }
  return seat;
}

static uint16_t day_of(int32_t t) { return static_cast<uint16_t>(t / DAY); }

void compute_status_of(game_record& r, int slot) {
  status_state& s = statuses();
  // Which seats are the caller's, found once: every rule below asks.
  bool mine[2] = {false, false};
  for (int k = 0; k < seats_of(r); k++) mine[k] = same_name_field(r.seat_name[k], caller_name());
  int st = stored_state(r.status);
  int t = st;
  if (st == ST_PLAY) {
    for (int k = 0; k < seats_of(r); k++) {
      if (!mine[k]) continue;
      t = 2;
      if (r.turn == k + 1) {
        t = 4;
      } else if (static_cast<int64_t>(s.visit_now) - r.turn_end_time[1 - k] >
                 static_cast<int64_t>(r.forfeit_days) * DAY) {
        t = 3;
      }
    }
  }
  r.status = static_cast<int8_t>(t);
  if (slot < 0 || slot >= MAX_SLOTS) return;
  if (t <= 0 || t >= 9) {
    s.table[slot] = static_cast<int8_t>(t);
    s.activity_day[slot] = day_of(r.finish_time);
    return;
  }
  uint16_t d0 = day_of(r.turn_end_time[0]), d1 = day_of(r.turn_end_time[1]);
  uint16_t day = d0 > d1 ? d0 : d1;
  s.activity_day[slot] = day ? day : day_of(r.write_time);
  int v = -t;
  for (int k = 0; k < seats_of(r); k++) {
    if (mine[k]) v = -v;
  }
  s.table[slot] = static_cast<int8_t>(v);
}

void compute_status(int slot) { compute_status_of(current_record(), slot); }

// True when a stored game has gone without a write for longer than it may.
static bool stale(const game_record& r) {
  int st = stored_state(r.status);
  if (st == ST_EMPTY || st == ST_EXPIRED) return false;
  int64_t days = st == ST_FINISHED ? 1 : settings().delete_days;
  return static_cast<int64_t>(statuses().visit_now) - r.write_time > days * DAY;
}

// A league game not yet ended is the league hub's to end: retired here,
// the next exchange would bring it back without its history and notes.
static bool kept_by_league(const game_record& r) {
  int st = stored_state(r.status);
  return league_member() && is_league_slot(r) && st != ST_FINISHED && st != ST_EXPIRED;
}

// One slot of the purge: a stale game is retired; its status is computed.
static void purge_one(int slot, game_record& r, void*) {
  r.status = static_cast<int8_t>(stored_state(r.status));
  bool taken = false;
  // A game another node holds is neither retired nor rewritten; the
  // record is read again under the lock, since it may have changed.
  if (stale(r) && !kept_by_league(r) && probe_lock(slot, &taken)) {
    game_record fresh{};
    if (read_record_at(slot, &fresh) && stale(fresh) && !kept_by_league(fresh)) {
      fresh.status = static_cast<int8_t>(stored_state(fresh.status) == ST_FINISHED ? ST_EXPIRED : ST_EMPTY);
      platform::file_remove(message_path(slot).c_str());
      // A finished game keeps its history while the rankings still count it.
      if (fresh.status == ST_EMPTY) history_remove(slot);
      if (write_record_at(slot, fresh)) {
        r = fresh;
      } else {
        char what[48];
        std::snprintf(what, sizeof what, "game %d: not retired", slot + 1);
        log_file_error(master_path(), what);
      }
    } else {
      r = fresh;
      r.status = static_cast<int8_t>(stored_state(r.status));
    }
    if (taken) unlock_slot(slot);
  }
  compute_status_of(r, slot);
}

void refresh_status_table() {
  // The visit's own handle serves: no open of the file for it.
  bool opened = !master_in_hand();
  if (opened && !open_master()) return;
  scan_records([](int slot, game_record& r, void*) { compute_status_of(r, slot); }, nullptr);
  if (opened) close_master();
}

void start_of_visit_purge() {
  status_state& s = statuses();
  s.visit_now = platform::local_now();
  if (!master_is_open() && !open_master()) return;
  scan_records(purge_one, nullptr);
  close_master();
}

uint8_t new_match_reply(int game_number) {
  if (game_number <= 0) return 0;
  // The byte carries the low eight bits; a match that begins at game 256,
  // 512, ... must still read as begun, so 0 becomes 0xFF there.
  uint8_t b = static_cast<uint8_t>(game_number & 0xFF);
  return b ? b : 0xFF;
}

// Releases the slot locks the placement took.
static void release(const bool* taken, int first, int n) {
  for (int k = 0; k < n; k++) if (taken[k]) unlock_slot(first + k);
}

// A placement that begins no match tells the sysop's console why; the
// caller's program only learns that none was begun.
static int refused(const char* why, int n = 0) {
  char text[160];
  std::snprintf(text, sizeof text, why, n);
  log_refused(-1, "SendingNew", text);
  if (!local_mode()) {
    std::string line = std::string("New game not begun: ") + text;
    print(line.c_str());
  }
  return 0;
}

// The first run of n empty slots, else the run of empty or expired slots
// whose first game was active longest ago; -1 when there is none. Slots
// another node holds are left out.
static int choose_run(int n, const std::vector<uint8_t>& held_elsewhere) {
  status_state& s = statuses();
  const int N = game_count();
  auto empty = [&](int i) { return s.table[i] == 0 && !held_elsewhere[i]; };
  auto reusable = [&](int i) { return (s.table[i] == 0 || s.table[i] == 9) && !held_elsewhere[i]; };
  for (int i = 0; i + n <= N; i++) {
    bool ok = true;
    for (int j = i; j < i + n && ok; j++) ok = empty(j);
    if (ok) return i;
  }
  int run = -1;
  for (int i = 0; i + n <= N; i++) {
    bool ok = true;
    for (int j = i; j < i + n && ok; j++) ok = reusable(j);
    if (ok && (run < 0 || s.activity_day[i] < s.activity_day[run])) run = i;
  }
  return run;
}

// Whether the caller and the master file have room for n more games; a
// refusal tells the sysop's console why.
static bool room_for_match(int n) {
  status_state& s = statuses();
  const int N = game_count();
  int waiting = games_waiting_of_caller();
  if (waiting + n > door_limits().waiting_games) {
    char why[120];
    std::snprintf(why, sizeof why,
                  "the caller holds %d games waiting for an opponent, %d more would pass the limit of %d", waiting, n,
                  door_limits().waiting_games);
    refused(why);  // formatted already, with no '%' in it
    return false;
  }
  int occupied = 0;
  for (int i = 0; i < N; i++) {
    int a = std::abs(s.table[i]);
    if (a >= 1 && a <= 8) occupied++;
  }
  if (occupied > (3 * N) / 4) {
    refused("more than three quarters of the games are in use");
    return false;
  }
  return true;
}

// The table dates from the start of the visit, and other nodes may have
// placed games since: each slot chosen is read from the file, and one
// found taken is entered in the table as it now stands (the lobby then
// shows it too) before the choice is made again. The first slot of the run
// of n claimed, or -1; taken[k] says which slot locks this call took.
static int claim_run(int n, bool* taken) {
  const int N = game_count();
  std::vector<uint8_t> held_elsewhere(N, 0);
  int run = -1;
  for (int attempt = 0; run < 0 && attempt <= N; attempt++) {
    int at = choose_run(n, held_elsewhere);
    if (at < 0) return -1;
    bool whole = true;
    for (int k = 0; k < n && whole; k++) {
      game_record r{};
      bool mine = false;
      if (!probe_lock(at + k, &mine)) {
        held_elsewhere[at + k] = 1;
        release(taken, at, k);
        whole = false;
        break;
      }
      taken[k] = mine;
      read_record_into(at + k, &r);
      int st = stored_state(r.status);
      if (st != ST_EMPTY && st != ST_EXPIRED) {
        compute_status_of(r, at + k);
        release(taken, at, k + 1);
        whole = false;
      }
    }
    if (whole) run = at;
  }
  return run;
}

// The match's records, the caller in seat 1, written into the run.
static void write_new_match(const lnk::new_game_request& ng, bool league, int run, int n) {
  game_record& r = current_record();
  r = game_record{};
  r.status = ST_NEEDING;
  r.player_count = 1;
  r.caller_seat = 1;
  r.skill = ng.skill;
  r.match_games = ng.match_games;
  r.refusal = ng.refusal;
  r.forfeit_days = ng.forfeit_days;
  static_assert(sizeof r.password == sizeof ng.password, "the password field is the record's");
  std::memcpy(r.password, ng.password, PASSWORD_SIZE);
  r.group_first = static_cast<int16_t>(run);
  r.group_end = static_cast<int16_t>(run + n);
  set_text(r.seat_name[0], NAME_SIZE, caller_name());
  if (league) mark_league(r, 0, 0);  // offered to the hub by the next exchange
  for (int k = 0; k < n; k++) {
    write_record(run + k);
    compute_status(run + k);
    r.status = ST_FURTHER;
  }
  // The record held is the last one written; later requests work on it.
  set_current_slot(run + n - 1);
}

int place_new_match(const uint8_t* req, int len) {
  const int N = game_count();
  lnk::new_game_request ng{};
  bool decoded = lnk::decode_new_game(req, len, &ng);
  // A league game is one game, and whoever reaches the hub first plays it.
  bool league = decoded && ng.league && league_member();
  if (league) {
    ng.match_games = 1;
    ng.refusal = 0;
    std::memset(ng.password, 0, sizeof ng.password);
  }
  int n = decoded ? ng.match_games : 0;
  if (n < 1 || n > N) return refused("a match of %d games does not fit the master file", n);
  // What the lobby offers is all a caller may ask for.
  if (const char* why = new_match_refusal(ng)) return refused(why);
  if (!room_for_match(n)) return 0;

  bool had_creation = lock_held_here(CREATION_LOCK);
  if (!lock_slot(CREATION_LOCK)) return refused("another node is beginning a game at this moment");
  auto done = [&](int result) {
    if (!had_creation) unlock_slot(CREATION_LOCK);
    return result;
  };
  bool taken[256] = {};
  int run = claim_run(n, taken);
  if (run < 0) return done(refused("no run of %d free games", n));
  write_new_match(ng, league, run, n);
  release(taken, run, n);
  return done(run + 1);
}

}  // namespace service
