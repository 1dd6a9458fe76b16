// The rules engine: routes, starting position, move checks, the playability
// test, the use-both-dice rule, undo and pip counts. Works on game::gs() only.
#include "game/position.h"

#include <cstdlib>
#include <cstring>

#include "rules/plays.h"

namespace game {

namespace {

slot_hook g_slot_hook = nullptr;  // owned here; set by the board drawing, null in tests

void changed(int slot) {
  if (g_slot_hook) g_slot_hook(slot);
}

bool valid_slot(int s) { return s >= 0 && s < SLOT_COUNT; }

// Any roller other than 1 or 2 counts as player 1, so the result can index the routes.
int mover() {
  int p = gs().roller;
  return (p == 1 || p == 2) ? p : 1;
}

// Target slot at route index, or -1 when outside 0..27.
int route_slot(int p, int index) {
  if (index < 0 || index >= SLOT_COUNT) return -1;
  return gs().route[p][index];
}

// A single opposing checker doesn't block: it can be hit.
bool blocked(const board_slot* b, int slot, int p) {
  return b[slot].owner == rules::other_seat(p) && b[slot].count >= 2;
}

// Both fields are tested because a bar or tray keeps its owner when its count falls to zero; only
// points have the owner cleared.
bool holds(const board_slot* b, int slot, int p) { return b[slot].owner == p && b[slot].count > 0; }

// 1 when p may bear off on board b: no checker before route index 19.
int view_bear_off(const board_slot* b, int p) {
  for (int i = 0; i <= 18; ++i)
    if (holds(b, gs().route[p][i], p)) return 0;
  return 1;
}

}  // namespace

void set_slot_changed_hook(slot_hook hook) { g_slot_hook = hook; }

// A route index is the distance travelled: 0 is the bar, 1 to 24 the points, 25 the player's own
// tray. A die d therefore leads from index i to i + d for both players. Index 1 is slot 11 for
// player 1 and slot 23 for player 2, and their home points, 19 to 24, are slots 18 to 23 and 6 to
// 11.
void reset_routes() {
  game_state& s = gs();
  for (int p = 1; p <= 2; ++p) {
    int16_t* r = s.route[p];
    r[0] = p == 1 ? BAR_1 : BAR_2;
    for (int i = 1; i <= 12; ++i) r[i] = p == 1 ? 12 - i : 24 - i;  // 11..0 or 23..12
    for (int i = 13; i <= 24; ++i) r[i] = p == 1 ? i - 1 : i - 13;  // 12..23 or 0..11
    r[25] = p == 1 ? TRAY_1 : TRAY_2;
    r[26] = p == 1 ? TRAY_2 : TRAY_1;
    r[27] = p == 1 ? BAR_2 : BAR_1;
  }
  // Player 0 gets player 2's route, so a lookup with 0 still reads valid slots.
  std::memcpy(s.route[0], s.route[2], sizeof s.route[0]);
}

// Leaves start_board and moves_made alone; start_roll sets both when a roll begins.
void reset_position() {
  game_state& s = gs();
  s.pos.doubles = 0;
  s.pos.moves_left = 0;
  s.pos.cube_owner = 0;
  s.pos.turn_started = 0;
  s.pos.double_offered_by = 0;
  s.pos.winner = 0;
  s.pos.last_move_count = 0;
  s.pos.end_reason = 0;
  s.pos.cube_value = 1;
  std::memset(s.pos.dice_left, 0, sizeof s.pos.dice_left);
  std::memset(s.dice_set_aside, 0, sizeof s.dice_set_aside);
  s.pos.dice[0] = s.pos.dice[1] = 0;
  rules::start_board(s.pos.board);
}

// Returns SLOT_COUNT, one past the last index, for an unknown player or slot, so test the result
// before indexing with it.
int route_index_of(int player, int slot) {
  if (player < 0 || player > 2) return SLOT_COUNT;
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (gs().route[player][i] == slot) return i;
  return SLOT_COUNT;
}

// Relies on dice_left, bear_off_ok and farthest_slot as check_dice_usable left them for the
// current position, so that must run after each change of the board. It tests one die at a time:
// with 3 and 1 left, a distance of 4 is illegal.
move_check check_move(int from, int to) {
  const move_check illegal{false, 0, 0};
  game_state& s = gs();
  if (!valid_slot(from) || !valid_slot(to)) return illegal;
  int p = mover();
  // Walk the route: the source must come before the target (no moves backwards),
  // and the target must be a point or the mover's own tray.
  int src = -1, tgt = -1;
  // The walk stops at the target, so a source lying behind it is never found and src stays -1.
  for (int k = 0; k <= 25; ++k) {
    if (s.route[p][k] == from) src = k;
    if (s.route[p][k] == to) {
      tgt = k;
      break;
    }
  }
  if (src < 0 || tgt < 1 || tgt > 25) return illegal;
  if (blocked(s.pos.board, to, p)) return illegal;
  int tray = s.route[p][25];
  if (to == tray && !s.bear_off_ok) return illegal;
  if (from == to) return illegal;
  int d = tgt - src;
  // A larger die bears off the rearmost checker; the largest die is used.
  if (s.bear_off_ok && from == s.farthest_slot && to == tray) {
    // With the rearmost checker at index 21, d is 4: dice 6 and 4 give the 6, and the value
    // returned is that die, not the distance.
    int best = -1;
    for (int i = 0; i < 4; ++i)
      if (s.pos.dice_left[i] >= d && (best < 0 || s.pos.dice_left[i] > s.pos.dice_left[best])) best = i;
    if (best >= 0) return {true, best, s.pos.dice_left[best]};
  }
  // The distance is at least 1 here, so a spent die, stored as 0, can't match. Of equal dice the
  // lowest slot is used first.
  for (int i = 0; i < 4; ++i)
    if (s.pos.dice_left[i] == d) return {true, i, d};
  return illegal;
}

// The checker must already be lifted from `from`: the count there is not reduced here, only its
// owner cleared if the point is empty. The legality of the move is check_move's task; die_slot and
// value are its results.
rules::move_result apply_move(int from, int to, int die_slot, int value) {
  game_state& s = gs();
  rules::move_result r;
  if (!valid_slot(from) || !valid_slot(to) || die_slot < 0 || die_slot > 3) return r;
  int p = mover();
  int other = rules::other_seat(p);
  int hit = 0;
  // The hit checker goes to the bar before the mover's lands, since a slot has only one owner. In
  // move_hit 0 means no hit, which is unambiguous because slot 0 is a point and not a bar.
  if (s.pos.board[to].owner == other && s.pos.board[to].count > 0) {
    s.pos.board[to].count = 0;
    int bar = valid_slot(s.other_bar) ? s.other_bar : route_slot(other, 0);
    s.pos.board[bar].count++;
    s.pos.board[bar].owner = static_cast<int8_t>(other);
    changed(bar);
    hit = bar;
    r.hit = true;
    r.hit_bar = bar;
  }
  s.pos.board[to].count++;
  s.pos.board[to].owner = static_cast<int8_t>(p);
  if (from < 24 && s.pos.board[from].count == 0) s.pos.board[from].owner = 0;
  changed(to);
  if (s.pos.moves_left > 0) s.pos.moves_left--;
  // The record lets undo_move reverse the move and put the same die back in its own slot.
  int k = s.moves_made;
  if (k >= 0 && k < 4) {
    s.pos.move_from[k] = static_cast<int8_t>(from);
    s.pos.move_to[k] = static_cast<int8_t>(to);
    s.pos.move_hit[k] = static_cast<int8_t>(hit);
    s.pos.move_die[k] = static_cast<int8_t>(value);
    s.pos.move_die_slot[k] = static_cast<int8_t>(die_slot);
    s.moves_made++;
  }
  s.pos.dice_left[die_slot] = 0;
  r.all_off = s.pos.board[s.route[p][25]].count >= 15;
  return r;
}

// The view's slot in the stored orientation (seat 2 sees a mirrored board).
static int stored_slot(int slot) { return gs().mirrored ? rules::mirror_slot(slot) : slot; }

// Works from the board at the start of the roll, not the present one, because the plays are judged
// as whole turns. The mirroring is done on a copy.
std::vector<rules::play> roll_plays() {
  const game_state& s = gs();
  board_slot start[SLOT_COUNT];
  std::memcpy(start, s.pos.start_board, sizeof start);
  if (s.mirrored) rules::mirror_board(start);
  return rules::legal_plays(start, mover(), s.pos.dice[0], s.pos.dice[1]);
}

// `out` needs room for four moves. They are given in the stored orientation, to match roll_plays.
int moves_so_far(rules::move* out) {
  const game_state& s = gs();
  int n = s.moves_made < 0 ? 0 : s.moves_made > 4 ? 4 : s.moves_made;
  for (int k = 0; k < n; ++k)
    out[k] = rules::move{static_cast<int8_t>(stored_slot(s.pos.move_from[k])),
                         static_cast<int8_t>(stored_slot(s.pos.move_to[k])), static_cast<int8_t>(s.pos.move_die[k])};
  return n;
}

static void rules_settle();

// The board's own playability test; check_dice_usable then holds it to the
// rules' plays.
static int board_dice_usable(int doubles) {
  game_state& s = gs();
  int p = mover();
  // Dice found unplayable earlier come back first, since a move may have opened a place for them.
  // With 6 and 1 rolled and the 6 blocked, the 6 waits in dice_set_aside; once the 1 is played it
  // returns and moves_left goes from 0 to 1.
  for (int i = 0; i < 4; ++i) {
    if (s.dice_set_aside[i] != 0) {
      s.pos.dice_left[i] = s.dice_set_aside[i];
      s.pos.moves_left++;
    }
  }
  if (s.pos.moves_left == 0) return 1;
  // From here dice_set_aside is the work list: a die is zeroed once some checker can play it, and
  // what remains at the end is unplayable.
  std::memcpy(s.dice_set_aside, s.pos.dice_left, sizeof s.dice_set_aside);
  std::memcpy(s.trial_board, s.pos.board, sizeof s.trial_board);
  board_slot* t = s.trial_board;

  s.bear_off_ok = static_cast<int16_t>(view_bear_off(t, p));
  int first = s.bear_off_ok ? 19 : 0;
  int last = 24;
  // With a checker on the bar no other checker may move, so only index 0 is tried.
  if (t[s.route[p][0]].count > 0) first = last = 0;
  // Zero can mean "none yet" because the value matters only when bearing off, and slot 0 is in
  // neither player's home.
  s.farthest_slot = 0;

  for (int i = first; i <= last; ++i) {
    int src = s.route[p][i];
    if (!holds(t, src, p)) continue;
    if (s.farthest_slot == 0) s.farthest_slot = static_cast<int16_t>(src);
    int playable = 0;
    for (int d_slot = 0; d_slot < 4; ++d_slot) {
      int d = s.dice_set_aside[d_slot];
      if (d == 0) {
        ++playable;
        continue;
      }
      // Index 25, the tray, passes only when bear_off_ok adds its 1: index 21 with a 4 makes 25,
      // which is below 26 but not below 25.
      if (i + d < 25 + s.bear_off_ok) {
        int tgt = s.route[p][i + d];
        if (blocked(t, tgt, p)) continue;
        s.dice_set_aside[d_slot] = 0;
        ++playable;
        if (doubles) {
          // The next dice of a double are tested from the new position. The
          // scratch counts may run below zero (the bar's 6-6 case counts all
          // four dice until the checker has entered); the test reruns after
          // every real move.
          if (t[tgt].owner == rules::other_seat(p)) t[tgt].count = 0;
          t[src].count--;
          if (t[src].count <= 0) t[src].owner = 0;
          t[tgt].count++;
          t[tgt].owner = static_cast<int8_t>(p);
        }
      } else if (s.bear_off_ok && src == s.farthest_slot) {
        s.dice_set_aside[d_slot] = 0;
        ++playable;
      }
    }
    if (playable == 4) return 1;
  }
  int unplayable = 0;
  // These dice leave dice_left but stay in dice_set_aside, where the next test finds them.
  for (int i = 0; i < 4; ++i) {
    if (s.dice_set_aside[i] != 0) {
      s.pos.dice_left[i] = 0;
      if (s.pos.moves_left > 0) s.pos.moves_left--;
      ++unplayable;
    }
  }
  return unplayable == 0 ? 1 : 0;
}

// Tries both orders of the dice from start_board, so the answer is about the whole roll, whatever
// has been moved since.
int both_dice_playable() {
  game_state& s = gs();
  int p = mover();
  board_slot b[SLOT_COUNT];
  for (int order = 0; order < 2; ++order) {
    int d1 = s.pos.dice[order], d2 = s.pos.dice[1 - order];
    std::memcpy(b, s.pos.start_board, sizeof b);
    int bar = s.route[p][0];
    int last = b[bar].count > 0 ? 0 : 24;
    // Bearing off is allowed by the position each die is played from: the
    // first move may bring the last checker home for the second to bear off.
    int limit = 25 + view_bear_off(b, p);
    for (int i = 0; i <= last; ++i) {
      int src = s.route[p][i];
      if (!holds(b, src, p) || i + d1 >= limit) continue;
      int tgt = s.route[p][i + d1];
      if (blocked(b, tgt, p)) continue;
      // The hit checker is simply dropped from the scratch board; only the mover's possibilities
      // matter here.
      if (b[tgt].owner == rules::other_seat(p)) b[tgt].count = 0;
      b[src].count--;
      if (b[src].count == 0 && src < 24) b[src].owner = 0;
      b[tgt].count++;
      b[tgt].owner = static_cast<int8_t>(p);
      // Worked out again after the first move: with two checkers on the bar, the second die must
      // enter one as well.
      int last2 = b[bar].count > 0 ? 0 : 24;
      int limit2 = 25 + view_bear_off(b, p);
      for (int j = 0; j <= last2; ++j) {
        int src2 = s.route[p][j];
        if (!holds(b, src2, p) || j + d2 >= limit2) continue;
        if (!blocked(b, s.route[p][j + d2], p)) return 1;
      }
      std::memcpy(b, s.pos.start_board, sizeof b);
    }
  }
  return 0;
}

// The roll is live when start_board and the moves made so far give the
// board; then the dice left are what the rules' plays still need: none once
// the play is complete, and the ones set aside back while it goes on.
static void rules_settle() {
  game_state& s = gs();
  if (s.pos.winner || s.pos.dice[0] < 1 || s.pos.dice[0] > 6 || s.pos.dice[1] < 1 || s.pos.dice[1] > 6) return;
  rules::move made[4];
  int n = moves_so_far(made);
  board_slot b[SLOT_COUNT], now[SLOT_COUNT];
  std::memcpy(b, s.pos.start_board, sizeof b);
  std::memcpy(now, s.pos.board, sizeof now);
  if (s.mirrored) {
    rules::mirror_board(b);
    rules::mirror_board(now);
  }
  for (int k = 0; k < n; ++k) rules::apply_move(b, mover(), made[k].from, made[k].to);
  // A board that the recorded moves don't lead to keeps the dice as the board's own test left
  // them.
  if (!rules::same_board(b, now)) return;
  int rest = 0;
  if (!rules::legal_start(roll_plays(), made, n, &rest)) return;
  if (rest == 0 && s.pos.moves_left > 0) {
    // A die is in either dice_left or dice_set_aside, not both, so moving it across loses nothing
    // and an undo can bring it back.
    for (int i = 0; i < 4; ++i) {
      if (s.pos.dice_left[i] == 0) continue;
      s.dice_set_aside[i] = s.pos.dice_left[i];
      s.pos.dice_left[i] = 0;
    }
    s.pos.moves_left = 0;
  } else if (rest > 0 && s.pos.moves_left == 0) {
    for (int i = 0; i < 4; ++i) {
      if (s.dice_set_aside[i] == 0) continue;
      s.pos.dice_left[i] = s.dice_set_aside[i];
      s.dice_set_aside[i] = 0;
      s.pos.moves_left++;
    }
  }
}

// The result is that of the board's own test; rules_settle may still change dice_left and
// moves_left afterwards.
int check_dice_usable(int doubles) {
  int r = board_dice_usable(doubles);
  rules_settle();
  return r;
}

// Meant to follow each move: returns 1 when the last move begins no legal play of the roll and has
// been taken back, else 0.
int enforce_both_dice() {
  game_state& s = gs();
  if (s.pos.winner) return 0;
  check_dice_usable(s.pos.doubles);
  rules::move made[4];
  int n = moves_so_far(made);
  if (!rules::legal_start(roll_plays(), made, n, nullptr)) {
    undo_move();
    return 1;
  }
  return 0;
}

void undo_move() {
  game_state& s = gs();
  if (s.moves_made <= 0 || s.moves_made > 4) return;
  int k = --s.moves_made;
  int from = s.pos.move_from[k], to = s.pos.move_to[k], hit = s.pos.move_hit[k];
  if (!valid_slot(from) || !valid_slot(to)) return;
  int p = mover();
  if (s.pos.board[to].count > 0) s.pos.board[to].count--;
  if (to < 24 && s.pos.board[to].count == 0) s.pos.board[to].owner = 0;
  changed(to);
  s.pos.board[from].count++;
  s.pos.board[from].owner = static_cast<int8_t>(p);
  changed(from);
  // The mover's checker must be off the point before the hit one returns, or the owner would be
  // wrong. The count there goes from 1 to 0 and back to 1 under the other player.
  if (hit != 0 && valid_slot(hit)) {
    if (s.pos.board[hit].count > 0) s.pos.board[hit].count--;
    changed(hit);
    s.pos.board[to].count++;
    s.pos.board[to].owner = static_cast<int8_t>(rules::other_seat(p));
    changed(to);
  }
  int ds = s.pos.move_die_slot[k];
  if (ds >= 0 && ds < 4) s.pos.dice_left[ds] = static_cast<uint8_t>(s.pos.move_die[k]);
  // The die is back in its slot either way, but moves_left and the playability are renewed only
  // while last_move_count is 0, as start_roll sets it.
  if (s.pos.last_move_count == 0) {
    s.pos.moves_left++;
    check_dice_usable(s.pos.doubles);
  }
}

// A checker on the bar counts 25 pips and one in the tray 0; five checkers at index 19 make 5 x 6
// = 30.
int pip_count(int player) {
  if (player != 1 && player != 2) return 0;
  const game_state& s = gs();
  int pips = 0;
  for (int i = 0; i <= 25; ++i) {
    const board_slot& b = s.pos.board[s.route[player][i]];
    if (b.owner == player) pips += (25 - i) * b.count;
  }
  return pips;
}

// Bars and trays are included, so borne-off and hit checkers still count.
int checker_total(int player) {
  int n = 0;
  for (int k = 0; k < SLOT_COUNT; ++k)
    if (gs().pos.board[k].owner == player) n += gs().pos.board[k].count;
  return n;
}

// Doesn't test what can be played: check_dice_usable must follow before check_move is asked.
void start_roll(int die0, int die1) {
  game_state& s = gs();
  std::memset(s.pos.dice_left, 0, sizeof s.pos.dice_left);
  // Dice left here from the last roll would be handed back into this one by the next playability
  // test.
  std::memset(s.dice_set_aside, 0, sizeof s.dice_set_aside);
  // Copied before any checker moves, because the legal plays and the replay of the moves start
  // from it.
  std::memcpy(s.pos.start_board, s.pos.board, sizeof s.pos.start_board);
  s.pos.dice[0] = static_cast<uint8_t>(die0);
  s.pos.dice[1] = static_cast<uint8_t>(die1);
  s.moves_made = 0;
  s.pos.last_move_count = 0;
  s.pos.moves_left = 2;
  s.pos.doubles = 0;
  s.pos.turn_started = 1;
  s.pos.dice_left[0] = s.pos.dice[0];
  s.pos.dice_left[1] = s.pos.dice[1];
  if (die0 == die1) {
    s.pos.moves_left = 4;
    s.pos.doubles = 1;
    s.pos.dice_left[2] = s.pos.dice_left[3] = s.pos.dice[0];
  }
}

}  // namespace game
