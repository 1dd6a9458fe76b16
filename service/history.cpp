// The history files: events derived from successive position blocks and
// results, appended one line at a time, and read back line by line.
#include "service/history.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "rules/block.h"
#include "service/context.h"
#include "service/events.h"
#include "service/master.h"

namespace service {

namespace {

constexpr int SLOTS = rules::SLOT_COUNT;
constexpr int TRAY_1 = rules::TRAY_1, TRAY_2 = rules::TRAY_2, BAR_1 = rules::BAR_1, BAR_2 = rules::BAR_2;
// A history longer than this is not a game's: the reader stops there.
constexpr size_t MAX_HISTORY_BYTES = 1 << 20;

// The block's board as signed counts: seat 1 positive, seat 2 negative.
void signed_board(const rules::slot* b, int out[SLOTS]) {
  for (int k = 0; k < SLOTS; k++) out[k] = b[k].owner == 1 ? b[k].count : b[k].owner == 2 ? -b[k].count : 0;
}

// A block as the rules read it; false for one never written or damaged.
bool written(const uint8_t* block, rules::position* p) {
  return rules::decode_block(block, rules::BLOCK_SIZE, p) == rules::BLOCK_OK;
}

// The sysop's log line of a history event, in words.
void log_history_event(int slot, const char* line) {
  int seat = 0, a = 0, b = 0, n = 0;
  switch (line[0]) {
    case 'T':
      if (std::sscanf(line, "T %d %d %d %d", &seat, &a, &b, &n) == 4)
        log_event("game %d: turn stored: seat %d rolled %d-%d, %d move%s", slot + 1, seat, a, b, n, n == 1 ? "" : "s");
      break;
    case 'D':
      if (std::sscanf(line, "D %d %d", &seat, &a) == 2) log_event("game %d: seat %d doubles to %d", slot + 1, seat, a);
      break;
    case 'W':
      if (std::sscanf(line, "W %d %d", &seat, &a) == 2)
        log_event("game %d: result: seat %d wins %d point%s", slot + 1, seat, a, a == 1 ? "" : "s");
      break;
    default: {
      static const char* const words[][2] = {
          {"A", "takes the double"}, {"X", "drops the double"}, {"R", "resigns"}, {"F", "claims a forfeit"}};
      for (const auto& w : words)
        if (line[0] == w[0][0] && std::sscanf(line + 1, " %d", &seat) == 1)
          log_event("game %d: seat %d %s", slot + 1, seat, w[1]);
    }
  }
}

// A line is appended whole or not at all: a write cut short (a full disk, a
// file-size limit) is truncated back, so the next line never glues onto
// half of this one. A history that cannot be kept never stops the game, but
// the sysop's log names the file and the game.
void append_line(int slot, const char* line) {
  std::string path = history_path(slot);
  int fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  char what[64];
  std::snprintf(what, sizeof what, "game %d: history not kept", slot + 1);
  if (fd < 0) {
    // A history that cannot be kept never stops the game; a share that is gone does.
    if (platform::file_error_lost(errno)) files_unreachable(path);
    log_file_error(path, what);
    return;
  }
  int64_t end = platform::file_size(fd);
  // A tail without its line end (left by an older door, or a crash inside
  // a write) is cut off first: readers stop at it, and so would every line after.
  if (end > 0) {
    char tail[128];
    int64_t from = end > static_cast<int64_t>(sizeof tail) ? end - static_cast<int64_t>(sizeof tail) : 0;
    size_t n = static_cast<size_t>(end - from);
    if (platform::file_read_at(fd, from, tail, n) && tail[n - 1] != '\n') {
      int64_t cut = from;
      for (size_t i = n; i-- > 0;)
        if (tail[i] == '\n') {
          cut = from + static_cast<int64_t>(i) + 1;
          break;
        }
      if (platform::file_truncate(fd, cut)) end = cut;
    }
  }
  bool ok = end >= 0 && platform::file_write_at(fd, end, line, std::strlen(line));
  int err = errno;
  if (!ok && end >= 0) platform::file_truncate(fd, end);
  // A network file system may refuse the write only at the close.
  if (!platform::file_close_checked(fd) && ok) {
    ok = false;
    err = errno;
  }
  errno = err;
  if (!ok && platform::file_error_lost(errno)) files_unreachable(path);
  if (!ok) {
    log_file_error(path, what);
  } else {
    log_history_event(slot, line);
  }
}

// Finds how many of the block's recorded moves, read as the stored
// orientation or as the mover's mirrored view, lead from the roll's start to
// its end. The count is not in the block once a roll is done, and the
// moves of an extra turn's first roll are kept as the mover saw them.
int resolve_moves(const rules::position& b, int seat, int from[4], int to[4]) {
  int start[SLOTS], end[SLOTS];
  signed_board(b.start_board, start);
  signed_board(b.board, end);
  for (int view = 0; view < 2; view++) {
    for (int n = 4; n >= 0; n--) {
      int board[SLOTS];
      std::memcpy(board, start, sizeof board);
      bool ok = true;
      for (int k = 0; k < n && ok; k++) {
        int f = b.move_from[k], t = b.move_to[k];
        if (f < 0 || f >= SLOTS || t < 0 || t >= SLOTS) { ok = false; break; }
        if (view) { f = rules::mirror_slot(f); t = rules::mirror_slot(t); }
        from[k] = f;
        to[k] = t;
        ok = apply_history_move(board, seat, f, t);
      }
      if (ok && std::memcmp(board, end, sizeof board) == 0) return n;
    }
  }
  return -1;
}

bool read_int(const char** p, long lo, long hi, int* out) {
  char* e = nullptr;
  long v = std::strtol(*p, &e, 10);
  if (e == *p || v < lo || v > hi) return false;
  *p = e;
  *out = static_cast<int>(v);
  return true;
}

bool parse_line(const char* p, history_event* ev) {
  *ev = history_event{};
  ev->kind = *p++;
  if (!read_int(&p, 1, 2, &ev->seat)) return false;
  switch (ev->kind) {
    case 'T':
      if (!read_int(&p, 1, 6, &ev->a) || !read_int(&p, 1, 6, &ev->b) || !read_int(&p, 0, 4, &ev->moves)) return false;
      for (int k = 0; k < ev->moves; k++)
        if (!read_int(&p, 0, SLOTS - 1, &ev->from[k]) || !read_int(&p, 0, SLOTS - 1, &ev->to[k])) return false;
      break;
    case 'D':
      if (!read_int(&p, 2, 64, &ev->a) || (ev->a & (ev->a - 1)) != 0) return false;
      break;
    case 'W':
      if (!read_int(&p, 0, 192, &ev->a)) return false;
      break;
    case 'A': case 'X': case 'R': case 'F':
      break;
    default:
      return false;
  }
  while (*p == ' ') p++;
  return *p == '\0';
}

}  // namespace

bool apply_history_move(int board[28], int seat, int from, int to) {
  int sgn = seat == 1 ? 1 : -1;
  int own_tray = seat == 1 ? TRAY_1 : TRAY_2, own_bar = seat == 1 ? BAR_1 : BAR_2;
  int other_bar = seat == 1 ? BAR_2 : BAR_1;
  if (from == to || from == TRAY_1 || from == TRAY_2 || board[from] * sgn <= 0) return false;
  if (from >= 24 && from != own_bar) return false;
  if (to >= 24 && to != own_tray) return false;
  if (to < 24) {
    if (board[to] * sgn < -1) return false;  // a point the other seat holds
    if (board[to] * sgn == -1) {
      board[to] = 0;
      board[other_bar] -= sgn;
    }
  }
  board[from] -= sgn;
  board[to] += sgn;
  return true;
}

std::string history_path(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "HIST%04d.TVX", (slot + 1) % 10000);
  return home_dir() + name;
}

void history_remove(int slot) { platform::file_remove(history_path(slot).c_str()); }

void history_position(int slot, const uint8_t* old_block, const uint8_t* block, int seat) {
  rules::position b{}, old{};
  if (!written(block, &b)) return;  // a block never written tells nothing
  if (seat != 1 && seat != 2) return;
  bool old_written = written(old_block, &old);
  char line[96];
  int old_offer = old_written ? old.double_offered_by : 0, offer = b.double_offered_by;
  int cube = b.cube_value;
  // A double answered without a winner: the cube turned.
  if ((old_offer == 1 || old_offer == 2) && offer == 0 && b.winner == 0 && cube == 2 * old.cube_value) {
    std::snprintf(line, sizeof line, "A %d\n", rules::other_seat(old_offer));
    append_line(slot, line);
  }
  // A roll finished: the block stored at the roll held dice still to play;
  // this one holds the same roll played out.
  bool same_roll = old_written && std::memcmp(old.dice, b.dice, 2) == 0 &&
                   std::memcmp(old.start_board, b.start_board, sizeof b.start_board) == 0;
  int d1 = b.dice[0], d2 = b.dice[1];
  if (same_roll && old.moves_left > 0 && b.moves_left == 0 && d1 >= 1 && d1 <= 6 && d2 >= 1 && d2 <= 6) {
    int from[4], to[4];
    int mover = seat;
    int n = resolve_moves(b, mover, from, to);
    if (n <= 0) {
      int other = resolve_moves(b, rules::other_seat(seat), from, to);
      if (other > 0) {
        mover = rules::other_seat(seat);
        n = other;
      }
    }
    if (n < 0) n = 0;  // moves that lead nowhere stored are left out
    int len = std::snprintf(line, sizeof line, "T %d %d %d %d", mover, d1, d2, n);
    for (int k = 0; k < n; k++) len += std::snprintf(line + len, sizeof line - len, " %d %d", from[k], to[k]);
    std::snprintf(line + len, sizeof line - len, "\n");
    append_line(slot, line);
  }
  if ((offer == 1 || offer == 2) && old_offer == 0) {
    std::snprintf(line, sizeof line, "D %d %d\n", offer, cube < 64 ? 2 * cube : 64);
    append_line(slot, line);
  }
}

void history_winner(int slot, const uint8_t* block, int winner, int points, bool claim) {
  char line[32];
  int loser = rules::other_seat(winner);
  rules::position b{};
  bool was_written = written(block, &b);
  if (claim) {
    std::snprintf(line, sizeof line, "F %d\n", winner);
    append_line(slot, line);
  } else if (was_written && b.double_offered_by == winner) {
    std::snprintf(line, sizeof line, "X %d\n", loser);
    append_line(slot, line);
  } else if (!was_written || b.moves_left == 0) {
    // Not decided by the last checker of a roll in play: given up.
    std::snprintf(line, sizeof line, "R %d\n", loser);
    append_line(slot, line);
  }
  std::snprintf(line, sizeof line, "W %d %d\n", winner, points);
  append_line(slot, line);
}

std::vector<history_event> read_history(int slot) {
  std::vector<history_event> out;
  std::string text;
  if (!platform::read_file(history_path(slot), &text)) return out;
  if (text.size() > MAX_HISTORY_BYTES) text.resize(MAX_HISTORY_BYTES);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // a line cut short by a full disk or a crash
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 80 || line.find('\0') != std::string::npos) break;
    history_event ev{};
    if (!parse_line(line.c_str(), &ev)) break;
    out.push_back(ev);
  }
  return out;
}

void replay_position(const std::vector<history_event>& events, int board[28]) {
  static const int start[SLOTS] = {5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, -5, 0,
                                   0, 0, 3, 0, 5, 0, 0, 0, 0, -2, 0, 0, 0, 0};
  std::memcpy(board, start, sizeof start);
  for (const history_event& ev : events) {
    if (ev.kind != 'T') continue;
    for (int k = 0; k < ev.moves; k++) {
      int trial[SLOTS];
      std::memcpy(trial, board, sizeof trial);
      if (!apply_history_move(trial, ev.seat, ev.from[k], ev.to[k])) break;
      std::memcpy(board, trial, sizeof trial);
    }
  }
}

}  // namespace service
