// Routes, the starting position, mirroring and counts.
#include "rules/position.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace rules {

namespace {

// Starting position: positive for player 1, negative for player 2.
constexpr int8_t START_TABLE[SLOT_COUNT] = {
    5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2,  // upper row
    -5, 0, 0, 0, 3, 0, 5, 0, 0, 0, 0, -2,  // lower row
    0, 0, 0, 0};

}  // namespace

int route_slot(int player, int i) {
  // Callers that index a board with the result must rule out -1 first, as pip_count does by
  // checking the player.
  if ((player != 1 && player != 2) || i < 0 || i >= SLOT_COUNT) return -1;
  bool one = player == 1;
  if (i == 0) return one ? BAR_1 : BAR_2;
  // Player 1's index 1 is slot 11, 12 is slot 0, 13 is slot 12 and 24 is slot 23; player 2 meets
  // the same columns in the other row.
  if (i <= 12) return one ? 12 - i : 24 - i;  // 11..0 or 23..12
  if (i <= 24) return one ? i - 1 : i - 13;   // 12..23 or 0..11
  if (i == 25) return one ? TRAY_1 : TRAY_2;
  if (i == 26) return one ? TRAY_2 : TRAY_1;
  return one ? BAR_2 : BAR_1;
}

int route_index(int player, int slot) {
  // Inverts route_slot by trying its indices in order, so the two can't drift apart.
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (route_slot(player, i) == slot) return i;
  return SLOT_COUNT;
}

int mirror_slot(int s) {
  // Out-of-range values come back unchanged, so a -1 in a move list survives mirroring.
  if (s < 0 || s >= SLOT_COUNT) return s;
  if (s < 24) return s < 12 ? s + 12 : s - 12;
  if (s == TRAY_1 || s == TRAY_2) return s == TRAY_1 ? TRAY_2 : TRAY_1;
  return s == BAR_1 ? BAR_2 : BAR_1;
}

// Slots move whole and owners are not renumbered: player 1's borne-off checkers land in TRAY_2
// still owned by 1, which board_valid rejects.
void mirror_board(slot* b) {
  for (int k = 0; k < 12; ++k) std::swap(b[k], b[k + 12]);
  std::swap(b[TRAY_1], b[TRAY_2]);
  std::swap(b[BAR_1], b[BAR_2]);
}

void start_board(slot* b) {
  for (int k = 0; k < SLOT_COUNT; ++k) {
    int v = START_TABLE[k];
    b[k].count = static_cast<int8_t>(std::abs(v));
    b[k].owner = static_cast<int8_t>(v > 0 ? 1 : v < 0 ? 2 : 0);
  }
}

int checkers_of(const slot* b, int player) {
  int n = 0;
  for (int k = 0; k < SLOT_COUNT; ++k)
    if (b[k].owner == player && b[k].count > 0) n += b[k].count;
  return n;
}

int borne_off(const slot* b, int player) {
  const slot& t = b[tray_of(player)];
  return t.owner == player && t.count > 0 ? t.count : 0;
}

int pip_count(const slot* b, int player) {
  // Without this check route_slot's -1 would index before the board.
  if (player != 1 && player != 2) return 0;
  int pips = 0;
  for (int i = 0; i <= ROUTE_TRAY; ++i) {
    const slot& s = b[route_slot(player, i)];
    // The bar weighs 25, the farthest point 24, the nearest 1 and the tray 0. At the start player
    // 1 has 2 * 24 + 5 * 13 + 3 * 8 + 5 * 6 = 167.
    if (s.owner == player) pips += (25 - i) * s.count;
  }
  return pips;
}

bool board_valid(const slot* b) {
  int total[3] = {0, 0, 0};
  for (int k = 0; k < SLOT_COUNT; ++k) {
    int c = b[k].count, o = b[k].owner;
    // Must precede the sum below, which uses the owner as an index into total.
    if (c < 0 || c > CHECKERS || o < 0 || o > 2) return false;
    if (c > 0 && o == 0) return false;
    if (k < 24 && c == 0 && o != 0) return false;
    // A tray or bar holds only its own player's checkers.
    if (k >= 24 && c > 0 && o != ((k == TRAY_1 || k == BAR_1) ? 1 : 2)) return false;
    total[o] += c;
  }
  return total[1] == CHECKERS && total[2] == CHECKERS;
}

bool same_board(const slot* a, const slot* b) {
  for (int k = 0; k < SLOT_COUNT; ++k) {
    if (a[k].count != b[k].count) return false;
    // An empty tray or bar may keep its owner.
    if (a[k].count != 0 && a[k].owner != b[k].owner) return false;
  }
  return true;
}

position new_game() {
  // Zeroes everything, so the start_board member stays empty; only board is filled.
  position p{};
  p.cube_value = 1;
  start_board(p.board);
  return p;
}

void mirror(position* p) {
  mirror_board(p->board);
  mirror_board(p->start_board);
  // Clamped to 0..4 because the move arrays hold four entries.
  int n = p->last_move_count < 0 ? 0 : p->last_move_count > 4 ? 4 : p->last_move_count;
  for (int k = 0; k < n; ++k) {
    p->move_from[k] = static_cast<int8_t>(mirror_slot(p->move_from[k]));
    p->move_to[k] = static_cast<int8_t>(mirror_slot(p->move_to[k]));
    if (p->move_hit[k] != 0) p->move_hit[k] = static_cast<int8_t>(mirror_slot(p->move_hit[k]));
  }
}

}  // namespace rules
