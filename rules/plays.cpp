// Single moves and the search for the legal plays of a roll.
#include "rules/plays.h"

#include <cstring>

namespace rules {

namespace {

// The count matters as well as the owner, because apply_move leaves the owner on an emptied bar.
bool holds(const slot* b, int s, int p) { return b[s].owner == p && b[s].count > 0; }
bool blocked(const slot* b, int s, int p) { return b[s].owner == other_seat(p) && b[s].count >= 2; }

// Depth first: each value among the remaining dice is tried from each slot on a copy of the board,
// then the search goes on with the dice left over. cur is shared by all depths and holds the moves
// on the current path.
void search(const slot* b, int player, int* dice, int ndice, play* cur, std::vector<play>* out) {
  bool moved = false;
  if (borne_off(b, player) < CHECKERS) {
    for (int k = 0; k < ndice; ++k) {
      int d = dice[k];
      bool seen = false;  // a value already tried at this depth
      // Equal dice lead to the same moves. Without this a roll of 3-3 would list a full four-move
      // play 24 times, once for each order of its dice.
      for (int j = 0; j < k; ++j) seen = seen || dice[j] == d;
      if (seen) continue;
      for (int from = 0; from < SLOT_COUNT; ++from) {
        int to = move_target(b, player, from, d);
        if (to < 0) continue;
        slot next[SLOT_COUNT];
        std::memcpy(next, b, sizeof next);
        apply_move(next, player, from, to);
        cur->moves[cur->count++] = move{static_cast<int8_t>(from), static_cast<int8_t>(to), static_cast<int8_t>(d)};
        int rest[4];
        int n = 0;
        for (int j = 0; j < ndice; ++j)
          if (j != k) rest[n++] = dice[j];
        search(next, player, rest, n, cur, out);
        // Takes the move back so that the next candidate overwrites it. The board needs no
        // undoing, since next was a copy.
        cur->count--;
        moved = true;
      }
    }
  }
  // A path ends where no die can be played, even if dice remain; legal_plays drops the short ones.
  // A roll with no move at all gives one play of count 0.
  if (!moved) {
    play p = *cur;
    std::memcpy(p.after, b, sizeof p.after);
    out->push_back(p);
  }
}

}  // namespace

bool bear_off_allowed(const slot* b, int p) {
  for (int i = 0; i < HOME_FIRST; ++i)
    if (holds(b, route_slot(p, i), p)) return false;
  return true;
}

// Reckons in steps along the player's own route, so one addition serves both directions.
int move_target(const slot* b, int p, int from, int die) {
  if ((p != 1 && p != 2) || die < 1 || die > 6 || from < 0 || from >= SLOT_COUNT) return -1;
  if (!holds(b, from, p)) return -1;
  int i = route_index(p, from);
  if (i >= ROUTE_TRAY) return -1;
  if (holds(b, bar_of(p), p) && i != ROUTE_BAR) return -1;
  int t = i + die;
  if (t < ROUTE_TRAY) {
    int to = route_slot(p, t);
    return blocked(b, to, p) ? -1 : to;
  }
  if (!bear_off_allowed(b, p)) return -1;
  // With a checker two steps from the tray, a 5 overshoots by three and is allowed only if no
  // checker stands further back in the home board.
  if (t > ROUTE_TRAY) {
    // A larger die bears off only the rearmost checker.
    for (int j = HOME_FIRST; j < i; ++j)
      if (holds(b, route_slot(p, j), p)) return -1;
  }
  return tray_of(p);
}

// A hit sends exactly one checker to the bar, so the caller must have ruled out a point held by
// two or more.
move_result apply_move(slot* b, int p, int from, int to) {
  move_result r;
  if (from < 0 || from >= SLOT_COUNT || to < 0 || to >= SLOT_COUNT || b[from].count <= 0) return r;
  int other = other_seat(p);
  if (to < 24 && b[to].owner == other && b[to].count > 0) {
    int bar = bar_of(other);
    b[to].count = 0;
    b[bar].count++;
    b[bar].owner = static_cast<int8_t>(other);
    r.hit = true;
    r.hit_bar = bar;
  }
  b[from].count--;
  // Only the points, slots below 24, lose their owner when emptied.
  if (from < 24 && b[from].count == 0) b[from].owner = 0;
  b[to].count++;
  b[to].owner = static_cast<int8_t>(p);
  r.all_off = borne_off(b, p) >= CHECKERS;
  return r;
}

// Searches everything first, then keeps the plays that use the most dice. The result is empty only
// for a bad player or die.
std::vector<play> legal_plays(const slot* b, int player, int d0, int d1) {
  std::vector<play> all;
  if ((player != 1 && player != 2) || d0 < 1 || d0 > 6 || d1 < 1 || d1 > 6) return all;
  int dice[4] = {d0, d1, d0, d1};
  int ndice = d0 == d1 ? 4 : 2;
  play cur;
  search(b, player, dice, ndice, &cur, &all);
  int most = 0;
  for (const play& p : all) most = p.count > most ? p.count : most;
  // When only one of two different dice can be played, the larger.
  bool larger = false;
  int big = d0 > d1 ? d0 : d1;
  // On 6-3 with room for one die, a single play of the 6 removes those of the 3; if the 6 cannot
  // be played, the 3s stay.
  if (most == 1 && d0 != d1)
    for (const play& p : all) larger = larger || p.moves[0].die == big;
  std::vector<play> out;
  for (const play& p : all) {
    if (p.count != most) continue;
    if (larger && p.moves[0].die != big) continue;
    out.push_back(p);
  }
  return out;
}

// Compares final boards, so the order of the moves does not matter.
bool legal_result(const slot* b, int player, int d0, int d1, const slot* after) {
  for (const play& p : legal_plays(b, player, d0, d1))
    if (same_board(p.after, after)) return true;
  return false;
}

// Moves must match in order, and dice are not compared. With n 0 every play matches; with no match
// *remaining is 0.
bool legal_start(const std::vector<play>& plays, const move* made, int n, int* remaining) {
  bool found = false;
  int most = 0;
  for (const play& p : plays) {
    if (p.count < n) continue;
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = p.moves[k].from == made[k].from && p.moves[k].to == made[k].to;
    if (!same) continue;
    found = true;
    if (p.count - n > most) most = p.count - n;
  }
  if (remaining) *remaining = most;
  return found;
}

// A point with a single checker does not count, as the opponent could enter there by hitting it.
bool shuts_out(const slot* b, int p) {
  for (int i = HOME_FIRST; i < ROUTE_TRAY; ++i) {
    const slot& s = b[route_slot(p, i)];
    if (s.owner != p || s.count < 2) return false;
  }
  return holds(b, bar_of(other_seat(p)), other_seat(p));
}

}  // namespace rules
