// What one caller may ask of the service at most: the settings of a new
// match within the lobby's choices, a number of games held waiting for an
// opponent, password tries per game and visit, notes waiting per game.
// The limits that are the sysop's come from TVXRATE.CFG (config/door_extras.h).
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/door_extras.h"
#include "link/payloads.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/master.h"
#include "service/parts.h"
#include "service/status.h"

namespace service {

namespace {

// This visit's wrong passwords per game; a visit is one caller's process.
struct join_tries {
  int slot;
  int wrong;
};

constexpr int PAUSE_AFTER_WRONG_MS = 1000;

}  // namespace

// The bounds' part of the service's context.
struct bounds_state {
  std::vector<join_tries> tries;
  config::door_extras extras = config::door_extras_defaults();
};

bounds_state* new_bounds_state(const std::string& home_dir) {
  bounds_state* b = new bounds_state;
  config::read_door_extras(home_dir + config::DOOR_EXTRAS_NAME, &b->extras);
  return b;
}
void delete_bounds_state(bounds_state* p) { delete p; }

const config::door_extras& door_limits() { return bounds().extras; }

const char* new_match_refusal(const lnk::new_game_request& ng) {
  if (ng.match_games < MIN_MATCH_GAMES || ng.match_games > MAX_MATCH_GAMES) return "games per match not 1 to 11";
  if (ng.forfeit_days < MIN_FORFEIT_DAYS || ng.forfeit_days > MAX_FORFEIT_DAYS) return "forfeit days not 3 to 30";
  if (ng.skill > 1) return "skill level neither Beginner (0) nor Expert (1)";
  if (ng.refusal > 1) return "right of refusal neither no (0) nor yes (1)";
  return nullptr;
}

int games_waiting_of_caller() {
  bool opened = !master_is_open();
  if (opened && !open_master()) return 0;
  int count = 0;
  scan_records(
      [](int, game_record& r, void* ctx) {
        int st = stored_state(r.status);
        bool waiting = (st == ST_NEEDING || st == ST_FURTHER) && seats_of(r) == 1;
        if (waiting && same_name_field(r.seat_name[0], caller_name())) ++*static_cast<int*>(ctx);
      },
      &count);
  if (opened) close_master();
  return count;
}

bool join_tries_left(int slot) {
  for (const join_tries& t : bounds().tries)
    if (t.slot == slot) return t.wrong < MAX_WRONG_PASSWORDS;
  return true;
}

void join_password_wrong(int slot) {
  join_tries* t = nullptr;
  for (join_tries& x : bounds().tries)
    if (x.slot == slot) t = &x;
  if (!t) {
    bounds().tries.push_back(join_tries{slot, 0});
    t = &bounds().tries.back();
  }
  t->wrong++;
  char why[64];
  std::snprintf(why, sizeof why, "wrong password (%d of %d)", t->wrong, MAX_WRONG_PASSWORDS);
  log_refused(slot, "ChangeJoin", why);
  // Guessing costs time; on one PC there is nobody on a line to slow down.
  if (!local_mode()) platform::clock_sleep_ms(PAUSE_AFTER_WRONG_MS);
}

const char* note_refusal(int fd, int64_t* size_out) {
  const int cap = bounds().extras.notes_waiting;
  const int64_t limit = static_cast<int64_t>(cap) * (MSG_HEADER_SIZE + MAX_MSG_TEXT);
  // The whole file in one read, as far as the limit (no size asked first):
  // on a network file system every call is a round trip.
  std::vector<uint8_t> bytes(static_cast<size_t>(limit) + 1);
  int64_t size = platform::file_read_upto(fd, 0, bytes.data(), bytes.size());
  if (size_out) *size_out = size;
  if (size < 0) return nullptr;  // the write that follows reports what is wrong
  if (size >= limit) {
    if (size_out) *size_out = platform::file_size(fd);  // where the note would go, were it to
    return "the game's note file is full";
  }
  int notes = 0;
  int64_t at = 0;
  while (at + MSG_HEADER_SIZE <= size) {
    msg_header h{};
    decode_msg_header(bytes.data() + at, &h);
    if (h.text_len < 0 || h.text_len > MAX_MSG_TEXT) break;
    if (++notes >= cap) return "too many notes wait in this game";
    at += MSG_HEADER_SIZE + h.text_len;
  }
  return nullptr;
}

}  // namespace service
