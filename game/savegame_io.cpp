// The saved game file's bytes: "TVX 1 " and three groups of numbers as text,
// then the position, dice and move history as bytes. Reader and writer share
// the field order below; every value read is checked before the game is
// replaced. No file or screen access here (savegame.cpp does that).
#include "game/savegame.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"


namespace game {

namespace {

constexpr const char* TAG = "TVX";
constexpr int VERSION = 1;
constexpr int BINARY_SIZE = 1 + 2 + 56 + 56 + 4 + 4 + 5 * 8;

// One number of fields 2 to 4: a turn field (16-bit) or a field of the
// position (8-bit).
struct number_field {
  int16_t* wide;
  int8_t* narrow;
  int get() const { return wide ? *wide : *narrow; }
  // False when the value does not fit the field: the file is damaged.
  bool set(int v) const {
    if (wide) {
      *wide = static_cast<int16_t>(v);
      return true;
    }
    *narrow = static_cast<int8_t>(v);
    return v >= INT8_MIN && v <= INT8_MAX;
  }
};

// The numbers of fields 2 to 4, in file order.
number_field number_fields(game_state& s, int16_t* scratch, int index) {
  rules::position& p = s.pos;
  const number_field fields[15] = {{nullptr, &p.moves_left},
                                   {&s.roller, nullptr},
                                   {&s.other_player, nullptr},
                                   {nullptr, &p.winner},
                                   {&s.moves_made, nullptr},
                                   {nullptr, &p.doubles},
                                   {&s.opening_pending, nullptr},
                                   {nullptr, &p.cube_owner},
                                   {nullptr, &p.cube_value},
                                   {nullptr, &p.last_move_count},
                                   {nullptr, &p.double_offered_by},
                                   {nullptr, &p.turn_started},
                                   {nullptr, &p.end_reason},
                                   {&s.local_player, nullptr},
                                   {scratch, nullptr}};
  return fields[index];
}

int8_t* history(game_state& s, int array) {
  int8_t* a[5] = {s.pos.move_from, s.pos.move_to, s.pos.move_hit, s.pos.move_die_slot, s.pos.move_die};
  return a[array];
}

// A reader over the file's bytes with scanf's rules for "%s", "%d" and " ".
struct reader {
  const std::string& b;
  size_t pos = 0;
  bool ok = true;
  void skip_space() {
    while (pos < b.size() && std::isspace(static_cast<unsigned char>(b[pos]))) ++pos;
  }
  std::string word() {
    skip_space();
    size_t start = pos;
    while (pos < b.size() && !std::isspace(static_cast<unsigned char>(b[pos]))) ++pos;
    if (pos == start) ok = false;
    return b.substr(start, pos - start);
  }
  int number() {
    skip_space();
    bool neg = false;
    if (pos < b.size() && (b[pos] == '-' || b[pos] == '+')) neg = b[pos++] == '-';
    long v = 0;
    size_t start = pos;
    while (pos < b.size() && std::isdigit(static_cast<unsigned char>(b[pos]))) {
      // Digits past the range are consumed but no longer added: no overflow.
      if (v <= 32767) v = v * 10 + (b[pos] - '0');
      ++pos;
      if (v > 32767) ok = false;
    }
    if (pos == start) ok = false;
    return static_cast<int>(neg ? -v : v);
  }
  uint8_t byte() {
    if (pos >= b.size()) {
      ok = false;
      return 0;
    }
    return static_cast<uint8_t>(b[pos++]);
  }
};

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool board_ok(const board_slot* board, bool may_be_empty) {
  int total[3] = {0, 0, 0};
  for (int k = 0; k < SLOT_COUNT; ++k) {
    const board_slot& b = board[k];
    if (!in(b.count, 0, 15) || !in(b.owner, 0, 2)) return false;
    if (b.count > 0 && b.owner == 0) return false;
    if (k < 24 && b.count == 0 && b.owner != 0) return false;
    total[b.owner] += b.count;
  }
  if (may_be_empty && total[1] == 0 && total[2] == 0) return true;
  return total[1] == 15 && total[2] == 15;
}

// The dice still to play are dice of the roll: a double's four, else the two.
bool dice_agree(const game_state& s) {
  if (s.pos.doubles && s.pos.dice[0] != s.pos.dice[1]) return false;
  for (int i = 0; i < 4; ++i)
    for (uint8_t v : {s.pos.dice_left[i], s.dice_set_aside[i]}) {
      if (v == 0) continue;
      if (i >= 2 && !s.pos.doubles) return false;
      if (v != s.pos.dice[0] && v != s.pos.dice[1]) return false;
    }
  return true;
}

// The moves of this roll, taken back one by one from the board as Undo Move
// does, lead to the board the roll began on; a history that does not would
// make or lose checkers at the first Undo.
bool history_leads_here(const game_state& s) {
  if (s.moves_made == 0) return true;
  int p = s.roller, o = rules::other_seat(p);
  if (p != 1 && p != 2) return false;
  board_slot b[SLOT_COUNT];
  std::memcpy(b, s.pos.board, sizeof b);
  for (int k = s.moves_made - 1; k >= 0; --k) {
    int from = s.pos.move_from[k], to = s.pos.move_to[k], hit = s.pos.move_hit[k];
    if (from == to || b[to].owner != p || b[to].count <= 0) return false;
    if (--b[to].count == 0 && to < 24) b[to].owner = 0;
    if (b[from].count > 0 && b[from].owner != p) return false;
    b[from].count++;
    b[from].owner = static_cast<int8_t>(p);
    if (hit != 0) {
      if ((hit != BAR_1 && hit != BAR_2) || b[hit].owner != o || b[hit].count <= 0 || to >= 24 || b[to].count != 0) return false;
      b[hit].count--;
      b[to] = {1, static_cast<int8_t>(o)};
    }
  }
  for (int k = 0; k < SLOT_COUNT; ++k) {
    if (b[k].count != s.pos.start_board[k].count) return false;
    if (b[k].count > 0 && b[k].owner != s.pos.start_board[k].owner) return false;
  }
  return true;
}

// Values a game of this program can hold; anything else is a damaged file.
bool state_ok(const game_state& s) {
  if (!in(s.pos.moves_left, 0, 4) || !in(s.roller, 0, 2) || !in(s.other_player, 0, 2) || !in(s.pos.winner, 0, 2) ||
      !in(s.moves_made, 0, 4) || !in(s.pos.doubles, 0, 1) || !in(s.opening_pending, 0, 1) ||
      !in(s.pos.cube_owner, 0, 2) || !in(s.pos.last_move_count, 0, 4) || !in(s.pos.double_offered_by, 0, 2) ||
      !in(s.pos.turn_started, 0, 1) || !in(s.pos.end_reason, 0, 2) || !in(s.local_player, 0, 2))
    return false;
  bool cube = false;
  for (int v = 1; v <= 64; v *= 2) cube |= s.pos.cube_value == v;
  if (!cube) return false;
  if (!s.opening_pending && (s.roller == 0 || s.other_player != rules::other_seat(s.roller) || s.local_player == 0))
    return false;
  int left = 0;
  for (int i = 0; i < 4; ++i) {
    if (!in(s.pos.dice_left[i], 0, 6) || !in(s.dice_set_aside[i], 0, 6)) return false;
    left += s.pos.dice_left[i] != 0;
  }
  if (!in(s.pos.dice[0], 0, 6) || !in(s.pos.dice[1], 0, 6)) return false;
  if (s.pos.winner == 0 && left != s.pos.moves_left) return false;  // else the roll could never finish
  for (int k = 0; k < 4; ++k) {
    if (!in(s.pos.move_from[k], 0, 27) || !in(s.pos.move_to[k], 0, 27) || !in(s.pos.move_hit[k], 0, 27) ||
        !in(s.pos.move_die_slot[k], 0, 3) || !in(s.pos.move_die[k], 0, 6))
      return false;
  }
  if (!board_ok(s.pos.board, false) || !board_ok(s.pos.start_board, true)) return false;
  return dice_agree(s) && history_leads_here(s);
}

}  // namespace


std::string encode_savegame(const game_state& state) {
  game_state s = state;
  int16_t zero = 0;
  char text[160];
  int n = std::snprintf(text, sizeof text, "%s %d ", TAG, VERSION);
  for (int i = 0; i < 15; ++i)
    n += std::snprintf(text + n, sizeof text - n, i == 14 ? "%d" : "%d ", number_fields(s, &zero, i).get());
  std::string out(text, static_cast<size_t>(n));
  out.push_back(static_cast<char>(0xFF));
  for (uint8_t d : s.pos.dice) out.push_back(static_cast<char>(d));
  for (const board_slot* b : {s.pos.board, s.pos.start_board})
    for (int k = 0; k < SLOT_COUNT; ++k) {
      out.push_back(static_cast<char>(b[k].count));
      out.push_back(static_cast<char>(b[k].owner));
    }
  for (uint8_t d : s.pos.dice_left) out.push_back(static_cast<char>(d));
  for (uint8_t d : s.dice_set_aside) out.push_back(static_cast<char>(d));
  for (int a = 0; a < 5; ++a)
    for (int k = 0; k < 4; ++k) {
      platform::append_s16(&out, history(s, a)[k]);
    }
  return out;
}

save_decode decode_savegame(const std::string& bytes, game_state* out) {
  reader r{bytes};
  std::string tag = r.word();
  if (!r.ok || tag != TAG) return SAVE_NOT_TVX;
  (void)r.number();  // version: read and ignored
  game_state s = *out;
  int16_t skipped = 0;
  bool fits = true;
  for (int i = 0; i < 15; ++i) fits &= number_fields(s, &skipped, i).set(r.number());
  if (!r.ok || !fits || bytes.size() - r.pos < static_cast<size_t>(BINARY_SIZE)) return SAVE_DAMAGED;
  (void)r.byte();  // reserved
  for (uint8_t& d : s.pos.dice) d = r.byte();
  for (board_slot* b : {s.pos.board, s.pos.start_board})
    for (int k = 0; k < SLOT_COUNT; ++k) {
      b[k].count = static_cast<int8_t>(r.byte());
      b[k].owner = static_cast<int8_t>(r.byte());
    }
  for (uint8_t& d : s.pos.dice_left) d = r.byte();
  for (uint8_t& d : s.dice_set_aside) d = r.byte();
  for (int a = 0; a < 5; ++a)
    for (int k = 0; k < 4; ++k) {
      const uint8_t two[2] = {r.byte(), r.byte()};  // in order: braced lists are read left to right
      int v = platform::get_s16(two);
      fits &= v >= INT8_MIN && v <= INT8_MAX;
      history(s, a)[k] = static_cast<int8_t>(v);
    }
  if (!r.ok || !fits || !state_ok(s)) return SAVE_DAMAGED;
  // The stand-alone player at the board, bar and tray slots follow the
  // roller, as a roll sets them (a file naming another player would leave
  // dice that nobody may play).
  if (!plays_one_seat(s) && s.roller != 0) {
    s.local_player = s.roller;
    s.own_bar = static_cast<int16_t>(s.roller + 25);
    s.own_tray = static_cast<int16_t>(s.roller + 23);
    s.other_bar = static_cast<int16_t>(s.other_player + 25);
    s.other_tray = static_cast<int16_t>(s.other_player + 23);
  }
  *out = s;
  return SAVE_OK;
}

}  // namespace game
