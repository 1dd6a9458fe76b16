// The sysop's maintenance menu (tvxdoor /m) on the local terminal.
//
// [SECTION] screen helpers
// [SECTION] the three repairs; the master file's own slot count
// [SECTION] the menu and its entries
#include "service/maintenance.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/termcon.h"
#include "service/history.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"
#include "service/league_slot.h"
#include "service/master.h"
#include "service/rankings.h"
#include "service/status.h"

namespace service {

// ---- [SECTION] screen helpers ----

namespace {

enum { LIGHT_GREY = 7, LIGHT_GREEN = 10, LIGHT_CYAN = 11, LIGHT_RED = 12, LIGHT_MAGENTA = 13, YELLOW = 14, WHITE = 15 };

void say(int colour, const char* text) {
  platform::con_textcolor(colour);
  platform::con_puts(text);
  platform::con_flush();
}

void sayf(int colour, const char* fmt, int n) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, n);
  say(colour, buf);
}

// Cursor save and restore go straight to the terminal: the console has no
// call for them.
void raw(const char* seq) {
  platform::con_flush();
  if (::write(1, seq, std::strlen(seq)) < 0) return;
}

// -1 when the keyboard is gone (the menu then ends).
int key() {
  int k = platform::con_getch();
  if (k == 0) {
    platform::con_getch_timeout(50);   // an extended key: its scan code is not used here
    return 0;
  }
  return k;
}

// One line of text up to max characters; false when ESC abandons it.
// Characters from blank to "z"; with names, every printable byte, since a
// caller's name from the drop file may hold "{|}~" or bytes above 127 (an
// accented letter) and must be typed to be renamed.
bool edit_line(char* text, size_t max, bool names = false) {
  raw("\x1b[A\r\x1b" "7");
  for (;;) {
    raw("\x1b" "8");
    say(WHITE, text);
    platform::con_clreol();
    platform::con_flush();
    int k = key();
    if (k < 0 || k == platform::KEY_ESC) return false;
    if (k == platform::KEY_ENTER) return true;
    size_t n = std::strlen(text);
    if (k == platform::KEY_BACKSPACE) {
      if (n) text[n - 1] = 0;
    } else if (((k >= 32 && k <= 122) || (names && ((k > 122 && k < 127) || (k >= 128 && k <= 255)))) && n < max) {
      text[n] = static_cast<char>(k);
      text[n + 1] = 0;
    }
  }
}

bool confirm(const char* question) {
  say(YELLOW, question);
  int k = key();
  return k == 'Y' || k == 'y';
}

void press_any_key() {
  say(LIGHT_GREY, "\nPress any key to proceed.");
  key();
}

// A game number 1..game_count, asked again until it is in range; 0 on ESC.
int ask_game_number(const char* prompt) {
  int count = game_count();
  int digits = static_cast<int>(std::to_string(count).size());
  for (;;) {
    sayf(LIGHT_GREEN, prompt, count);
    char text[8] = {};
    if (!edit_line(text, static_cast<size_t>(digits))) return 0;
    int n = std::atoi(text);
    if (n >= 1 && n <= count) return n;
  }
}

bool master_ready() { return master_is_open() || open_master(); }

}  // namespace

// ---- [SECTION] the three repairs ----

static int matching_seats(const game_record& r, const char* name) {
  int n = 0;
  for (int k = 0; k < seats_of(r); k++)
    if (std::strcmp(r.seat_name[k], name) == 0) n++;
  return n;
}

// The games of the match that `slot` belongs to, as its record names them;
// a group that does not hold the game, or reaches outside the file, is the
// one game.
static void match_of(const game_record& r, int slot, int* first, int* end) {
  int f = r.group_first, e = r.group_end;
  if (f < 0 || e > game_count() || slot < f || slot >= e) {
    f = slot;
    e = slot + 1;
  }
  *first = f;
  *end = e;
}

int rename_player_everywhere(const char* old_name, const char* new_name) {
  if (!old_name[0] || !new_name[0] || !master_ready()) return 0;
  int changes = 0;
  const int count = game_count();
  std::vector<uint8_t> done(count, 0);
  for (int slot = 0; slot < count; slot++) {
    game_record r{};
    if (done[slot] || !read_record_at(slot, &r) || !matching_seats(r, old_name)) continue;
    // A match keeps one pair of names in all its games: each of them is
    // renamed, or (one being in play elsewhere) none.
    int first, end;
    match_of(r, slot, &first, &end);
    std::vector<int> games;
    for (int g = first; g < end; g++) {
      game_record m{};
      if (g == slot || (read_record_at(g, &m) && m.group_first == r.group_first && m.group_end == r.group_end &&
                        matching_seats(m, old_name))) {
        games.push_back(g);
        done[g] = 1;
      }
    }
    std::vector<int> locked;
    int busy = -1;
    for (int g : games) {
      bool taken = false;
      if (!probe_lock(g, &taken)) {
        busy = g;
        break;
      }
      if (taken) locked.push_back(g);
    }
    if (busy >= 0) {
      sayf(LIGHT_CYAN, "Game %d is in use at this time.\r\n", busy + 1);
      if (games.size() > 1) say(LIGHT_CYAN, "No game of its match has been changed.\r\n");
    } else {
      for (int g : games) {
        // Read again under the lock: the game may have changed since the scan.
        game_record m{};
        if (!read_record_at(g, &m)) continue;
        for (int k = 0; k < seats_of(m); k++) {
          if (std::strcmp(m.seat_name[k], old_name) == 0) {
            set_text(m.seat_name[k], NAME_SIZE, new_name);
            changes++;
          }
        }
        if (!write_record_at(g, m)) {
          char what[48];
          std::snprintf(what, sizeof what, "game %d: name not changed", g + 1);
          log_file_error(master_path(), what);
        }
      }
    }
    for (int g : locked) unlock_slot(g);
  }
  return changes;
}

bool clear_message_file(int game_number) {
  int slot = game_number - 1;
  bool taken = false;
  if (!probe_lock(slot, &taken)) return false;
  if (read_record(slot)) {
    current_record().msg_read[0] = 0;
    current_record().msg_read[1] = 0;
    current_record().msg_end = 0;
    write_record(slot);
  }
  platform::file_remove(message_path(slot).c_str());
  if (taken) unlock_slot(slot);
  return true;
}

bool reset_game(int game_number) {
  int slot = game_number - 1;
  bool taken = false;
  if (!probe_lock(slot, &taken)) return false;
  current_record() = game_record{};
  write_record(slot);
  platform::file_remove(message_path(slot).c_str());
  history_remove(slot);
  if (taken) unlock_slot(slot);
  return true;
}

int16_t master_file_slots(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t bytes[HEADER_SIZE] = {};
  bool whole = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  std::fclose(f);
  if (!whole) return 0;
  master_header h{};
  decode_header(bytes, &h);
  if (h.file_version != FILE_VERSION || h.game_count < 1 || h.game_count > MAX_SLOTS) return 0;
  return h.game_count;
}

// ---- [SECTION] the menu and its entries ----

namespace {

// Trailing blanks off, as the door takes them off a caller's name: a name
// kept with them would never be the caller's again. True when a name is left.
bool player_name(char* name) {
  size_t n = std::strlen(name);
  while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
  return n > 0;
}

void change_name_entry() {
  char old_name[NAME_SIZE] = {}, new_name[NAME_SIZE] = {};
  say(LIGHT_GREEN, "\r\nEnter the player name to change (usually in all caps).\r\n\n\n");
  if (!edit_line(old_name, 25, true)) return;
  say(LIGHT_MAGENTA, "\r\n\n\nEnter the new player name (usually in same case). \r\n\n\n");
  if (!edit_line(new_name, 25, true)) return;
  bool named = player_name(old_name);
  if (!player_name(new_name) || !named) {
    // An empty seat name marks a free seat: a player renamed to it would
    // leave every game of theirs open to anyone.
    say(LIGHT_CYAN, "\nChange not made: a player name cannot be empty.\r\n");
  } else if (!confirm("\r\n\n\nProceed with change? (y/n) \r\n")) {
    say(LIGHT_CYAN, "\nChange not made.\r\n");
  } else {
    int n = rename_player_everywhere(old_name, new_name);
    sayf(LIGHT_CYAN, "\nName change made in %d games.\r\n", n);
  }
  press_any_key();
}

void clear_messages_entry() {
  int n = ask_game_number("\r\nEnter the game number (1-%d) to have the message file cleared.\r\n\n\n");
  if (!n) return;
  if (!confirm("\r\n\n\nProceed with clearing message file? (y/n) \r\n")) {
    say(LIGHT_CYAN, "\nClearing message file has not done.\r\n");
  } else if (!clear_message_file(n)) {
    sayf(LIGHT_CYAN, "Game %d is in use at this time.\r\n", n);
  } else {
    sayf(LIGHT_CYAN, "\nMessage file for game %d has been cleared. \r\n", n);
  }
  press_any_key();
}

void reset_entry() {
  int n = ask_game_number("\r\nEnter the game number (1-%d) to be reset as inactive.\r\n\n\n");
  if (!n) return;
  // The league's hub keeps a league game until it ends: a reset here would
  // come back with the next exchange, without its history and notes.
  game_record r{};
  int st = read_record_at(n - 1, &r) ? stored_state(r.status) : ST_EMPTY;
  if (league_member() && is_league_slot(r) && st != ST_FINISHED && st != ST_EXPIRED && st != ST_EMPTY) {
    sayf(LIGHT_CYAN, "\nGame %d is a league game; only the league can end it. Not reset.\r\n", n);
    press_any_key();
    return;
  }
  if (!confirm("\r\n\n\nProceed with reset? (y/n) \r\n")) {
    say(LIGHT_CYAN, "\nReset not done.\r\n");
  } else if (!reset_game(n)) {
    sayf(LIGHT_CYAN, "Game %d is in use at this time.\r\n", n);
  } else {
    sayf(LIGHT_CYAN, "\nGame %d has been reset. \r\n", n);
  }
  press_any_key();
}

}  // namespace

void maintenance_menu() {
  platform::con_open(0, 1);
  for (;;) {
    platform::con_clrscr();
    platform::con_gotoxy(1, 15);
    say(LIGHT_RED, "You are in the sysop maintenance section of the Backgammon door program. \r\n\n\n\n");
    const struct {
      int colour;
      const char* text;
    } entries[] = {{LIGHT_MAGENTA, "Change a player's name in all games.\r\n"},
                   {LIGHT_GREEN, "Clear the message file for a game. \r\n"},
                   {LIGHT_CYAN, "Reset a game. \r\n"}};
    for (int i = 0; i < 3; i++) {
      sayf(WHITE, "%3d  ", i + 1);
      say(entries[i].colour, entries[i].text);
    }
    say(YELLOW, "\n\nEnter number (1-3) of function to perform.  Press Enter when done.\r\n\n");
    int k = key();
    if (k < 0 || k == platform::KEY_ESC || k == platform::KEY_ENTER) {
      platform::con_textcolor(LIGHT_GREY);
      platform::con_flush();
      break;
    }
    if (k == '1') change_name_entry();
    if (k == '2') clear_messages_entry();
    if (k == '3') reset_entry();
  }
  platform::con_close();
}

}  // namespace service
