// Match files for GNU Backgammon: a match group's games, each from its
// history, in the ".mat" text layout (a header with the match length, a
// "Game N" block per game with the players' scores before it, one
// numbered line per pair of turns, the winner's "Wins" line).
//
// The games of a group are played side by side, not one after another;
// the file lists them in game order and scores them as a session of
// independent games ("0 point match": no match length limits the cube).
#include <cerrno>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "service/history.h"
#include "service/context.h"
#include "service/events.h"
#include "service/export.h"
#include "service/master.h"
#include "service/status.h"

namespace service {

namespace {

constexpr int COLUMN = 28;  // width of the left player's half of a line

bool started(int8_t status) {
  int st = stored_state(status);
  return st == ST_PLAY || st == ST_FINISHED || st == ST_EXPIRED;
}

// The group a record names, or the game alone when that group is not one
// the record can belong to.
void group_bounds(const game_record& r, int slot, int* first, int* end) {
  int f = r.group_first, e = r.group_end;
  if (f < 0 || e > game_count() || slot < f || slot >= e || e - f > 255) {
    f = slot;
    e = slot + 1;
  }
  *first = f;
  *end = e;
}

// A name as the match file shows it: printable, no colon (the score's
// separator), never empty.
std::string shown_name(const char* name) {
  std::string out;
  for (int i = 0; i < NAME_SIZE && name[i]; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out += (c < 32 || c > 126 || c == ':') ? '_' : static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? std::string("Player") : out;
}

std::string point_name(int seat, int slot) {
  if (slot == (seat == 1 ? 26 : 27)) return "bar";
  if (slot == (seat == 1 ? 24 : 25)) return "off";
  int point = seat == 1 ? (slot < 12 ? 13 + slot : 24 - slot) : (slot < 12 ? 12 - slot : slot + 1);
  return std::to_string(point);
}

// The numbered lines of one game: each seat's actions in its own column,
// the two alternating. A seat that moves twice in a row (its opponent shut
// out on the bar) gets the opponent's dance written between.
struct game_lines {
  std::string text;
  int line = 0;
  int next_seat = 0;  // the column the next action goes in; 0 before the first
  void put(int seat, const std::string& action) {
    if (next_seat == 0) {
      line = 1;
      char head[16];
      std::snprintf(head, sizeof head, "%3d) ", line);
      text += head;
      if (seat == 2) text += std::string(COLUMN, ' ');
      next_seat = seat;
    }
    if (seat != next_seat) put(next_seat, "66: ");
    if (seat == 1) {
      text += action;
      text += std::string(action.size() < COLUMN ? COLUMN - action.size() : 1, ' ');
      next_seat = 2;
    } else {
      text += action;
      text += "\n";
      char head[16];
      std::snprintf(head, sizeof head, "%3d) ", ++line);
      text += head;
      next_seat = 1;
    }
  }
  // Ends the last line; a line started but empty is dropped.
  std::string finish() {
    if (next_seat == 1) {
      size_t cut = text.rfind('\n');
      text.resize(cut == std::string::npos ? 0 : cut + 1);
    } else if (next_seat == 2) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text += "\n";
    }
    return text;
  }
};

// The turn as the match file writes it; false when its moves cannot be
// made from the position the history has reached (a history that does not
// begin with the game, or a damaged one).
bool turn_text(const history_event& ev, int board[28], std::string* text) {
  char dice[8];
  int hi = ev.a > ev.b ? ev.a : ev.b, lo = ev.a > ev.b ? ev.b : ev.a;
  std::snprintf(dice, sizeof dice, "%d%d: ", hi, lo);
  std::string out = dice;
  int other = ev.seat == 1 ? -1 : 1;
  for (int k = 0; k < ev.moves; k++) {
    int to = ev.to[k];
    bool hit = to < 24 && board[to] == other;
    if (!apply_history_move(board, ev.seat, ev.from[k], to)) return false;
    if (k) out += ' ';
    out += point_name(ev.seat, ev.from[k]) + "/" + point_name(ev.seat, to) + (hit ? "*" : "");
  }
  *text = out;
  return true;
}

std::string game_text(const std::vector<history_event>& events) {
  game_lines g;
  int board[28];
  replay_position({}, board);
  std::string turn;
  for (const history_event& ev : events) {
    switch (ev.kind) {
      case 'T':
        // What follows a turn that cannot be played would not import: the
        // game is written up to there.
        if (!turn_text(ev, board, &turn)) return g.finish();
        g.put(ev.seat, turn);
        break;
      case 'D': g.put(ev.seat, " Doubles => " + std::to_string(ev.a)); break;
      case 'A': g.put(ev.seat, " Takes"); break;
      case 'X': g.put(ev.seat, " Drops"); break;
      default: break;  // resignations, claims and results: the Wins line
    }
  }
  return g.finish();
}

// Every slot's fields (not its game data) from one read of the master
// file; false when it cannot be read.
bool load_fields(std::vector<game_record>* recs) {
  bool opened = !master_is_open();
  if (opened && !open_master()) return false;
  recs->clear();
  recs->reserve(static_cast<size_t>(game_count()));
  bool ok = scan_records(
      [](int, game_record& r, void* ctx) { static_cast<std::vector<game_record>*>(ctx)->push_back(r); }, recs);
  if (opened) close_master();
  return ok;
}

// Which slots have a history file, from one listing of the directory (a
// look at each slot's name would be a failed open for every game without
// one). Null when the directory cannot be listed: every slot is looked at.
std::vector<char> histories_present(int count) {
  std::vector<char> has;
  std::string dir = home_dir().empty() ? std::string(".") : home_dir();
  DIR* d = opendir(dir.c_str());
  if (!d) return has;
  has.assign(static_cast<size_t>(count), 0);
  while (dirent* e = readdir(d)) {
    unsigned n = 0;
    char tail[8] = {};
    if (std::strlen(e->d_name) == 12 && std::sscanf(e->d_name, "HIST%4u%4s", &n, tail) == 2 &&
        std::strcmp(tail, ".TVX") == 0) {
      // The name holds (slot + 1) % 10000: every slot of that number.
      for (int slot = (n + 9999) % 10000; slot < count; slot += 10000) has[static_cast<size_t>(slot)] = 1;
    }
  }
  closedir(d);
  return has;
}

std::string group_text(const std::vector<game_record>& recs, int first, int end,
                       const std::vector<char>& has_history = {}) {
  std::string names[2];
  int score[2] = {0, 0};
  std::string body;
  int number = 0;
  for (int g = first; g < end; g++) {
    const game_record& r = recs[g];
    if (!started(r.status)) continue;
    if (number == 0) {
      names[0] = shown_name(r.seat_name[0]);
      names[1] = shown_name(r.seat_name[1]);
    }
    char head[160];
    std::string left = " " + names[0] + " : " + std::to_string(score[0]);
    if (left.size() < COLUMN + 4) left += std::string(COLUMN + 4 - left.size(), ' ');
    std::snprintf(head, sizeof head, "\n Game %d\n%s%s : %d\n", ++number, left.c_str(), names[1].c_str(), score[1]);
    body += head;
    bool look = has_history.empty() || has_history[static_cast<size_t>(g)];
    body += game_text(look ? read_history(g) : std::vector<history_event>{});
    int st = stored_state(r.status);
    if ((st == ST_FINISHED || st == ST_EXPIRED) && (r.turn == 1 || r.turn == 2) && r.points > 0) {
      char wins[80];
      std::snprintf(wins, sizeof wins, "%*sWins %d point%s\n", r.turn == 1 ? 6 : COLUMN + 5, "", r.points,
                    r.points == 1 ? "" : "s");
      body += wins;
      score[r.turn - 1] += r.points;
    }
  }
  if (number == 0) return "";
  return "; [Jacoby \"Off\"]\n; [Beaver \"Off\"]\n\n 0 point match\n" + body;
}

}  // namespace

std::string match_text(int first, int end) {
  if (first < 0) first = 0;
  if (end > game_count()) end = game_count();
  std::vector<game_record> recs;
  if (first >= end || !load_fields(&recs)) return "";
  return group_text(recs, first, end);
}

std::string match_file_name(int first_slot, const char* name1, const char* name2) {
  auto safe = [](const char* name) {
    std::string out;
    for (int i = 0; i < NAME_SIZE && name[i] && out.size() < 20; i++) {
      char c = name[i];
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      out += plain ? c : '_';
    }
    return out.empty() ? std::string("_") : out;
  };
  char number[16];
  std::snprintf(number, sizeof number, "game%04d-", (first_slot + 1) % 10000);
  return number + safe(name1) + "-" + safe(name2) + ".mat";
}

int export_matches(const std::string& dir, int* failed) {
  std::vector<game_record> recs;
  if (!load_fields(&recs)) return game_count() == 0 ? 0 : -1;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  // A group is written once, from the first of its started games whose
  // bounds are the group's own.
  std::set<std::pair<int, int>> done;
  std::vector<std::pair<std::string, std::string>> files;  // path, text
  std::vector<char> has_history = histories_present(static_cast<int>(recs.size()));
  for (int slot = 0; slot < static_cast<int>(recs.size()); slot++) {
    const game_record& r = recs[slot];
    if (!started(r.status)) continue;
    int first, end;
    group_bounds(r, slot, &first, &end);
    bool own_bounds = first == r.group_first && end == r.group_end;  // not the game alone for want of them
    if (own_bounds && !done.insert({first, end}).second) continue;
    std::string text = group_text(recs, first, end, has_history);
    if (text.empty()) continue;
    files.emplace_back(base + match_file_name(slot, r.seat_name[0], r.seat_name[1]), std::move(text));
  }
  std::vector<std::pair<std::string, int>> not_written;
  int written = platform::write_files_durable(files, &not_written);
  for (const auto& [path, err] : not_written) {
    errno = err;
    log_file_error(path, "match file not written");  // names the file and the system's reason
  }
  if (failed) *failed += static_cast<int>(not_written.size());
  return written;
}

}  // namespace service
