// The position block's layout, its check and the mirroring.
#include "game/position_block.h"

#include <cstring>
#include <utility>

#include "platform/bytes.h"

namespace game {

namespace {

// The block's layout: the one table of offsets for packing and unpacking.
namespace off {
constexpr int moves_left = 0, last_move_count = 1, turn_started = 2, doubles = 3, cube_owner = 4,
              cube_value = 5, double_offered_by = 6, winner = 7, end_reason = 8, end_turn_pending = 9,
              notice_flags = 10, zero = 11, dice = 18, count = 20, owner = 48, start_count = 76,
              start_owner = 104, dice_left = 132, move_from = 136, move_to = 140, move_hit = 144,
              move_die_slot = 148, move_die = 152;
}  // namespace off
static_assert(off::move_die + 4 == POSITION_BLOCK_SIZE, "block size");

uint8_t ub(int v) { return static_cast<uint8_t>(v & 0xFF); }

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool board_ok(platform::byte_reader& b, int counts, int owners, bool fifteen) {
  int total[3] = {0, 0, 0};
  for (int k = 0; k < SLOT_COUNT; ++k) {
    int c = b.s8(counts + k), o = b.s8(owners + k);
    if (!in(c, 0, 15) || !in(o, 0, 2)) return false;
    if (c > 0 && o == 0) return false;
    total[o] += c;
  }
  return !fifteen || (total[1] == 15 && total[2] == 15);
}

}  // namespace

void pack_position(const game_state& s, uint8_t out[POSITION_BLOCK_SIZE]) {
  std::memset(out, 0, POSITION_BLOCK_SIZE);
  out[off::moves_left] = ub(s.moves_left);
  out[off::last_move_count] = ub(s.last_move_count);
  out[off::turn_started] = ub(s.turn_started);
  out[off::doubles] = ub(s.doubles);
  out[off::cube_owner] = ub(s.cube_owner);
  out[off::cube_value] = ub(s.cube_value);
  out[off::double_offered_by] = ub(s.double_offered_by);
  out[off::winner] = ub(s.winner);
  out[off::end_reason] = ub(s.end_reason);
  out[off::end_turn_pending] = ub(s.end_turn_pending);
  out[off::notice_flags] = ub(s.notice_flags);
  out[off::dice] = s.dice[0];
  out[off::dice + 1] = s.dice[1];
  for (int k = 0; k < SLOT_COUNT; ++k) {
    out[off::count + k] = ub(s.board[k].count);
    out[off::owner + k] = ub(s.board[k].owner);
    out[off::start_count + k] = ub(s.start_board[k].count);
    out[off::start_owner + k] = ub(s.start_board[k].owner);
  }
  for (int i = 0; i < 4; ++i) {
    out[off::dice_left + i] = s.dice_left[i];
    out[off::move_from + i] = ub(s.move_from[i]);
    out[off::move_to + i] = ub(s.move_to[i]);
    out[off::move_hit + i] = ub(s.move_hit[i]);
    out[off::move_die_slot + i] = ub(s.move_die_slot[i]);
    out[off::move_die + i] = ub(s.move_die[i]);
  }
}

unpack_result unpack_position(const uint8_t* data, size_t n, game_state* s) {
  platform::byte_reader b(data, static_cast<long long>(n));
  if (!b.has(0, POSITION_BLOCK_SIZE)) return BLOCK_DAMAGED;
  int cube = b.s8(off::cube_value);
  bool fresh = cube == 0;
  if (!fresh) {
    // A value outside what play produces would index past the board's
    // tables or draw nonsense: such a game is not playable.
    bool ok = in(b.s8(off::moves_left), 0, 4) && in(b.s8(off::last_move_count), 0, 4) &&
              in(b.s8(off::turn_started), 0, 1) && in(b.s8(off::doubles), 0, 1) && in(b.s8(off::cube_owner), 0, 2) &&
              in(b.s8(off::double_offered_by), 0, 2) && in(b.s8(off::winner), 0, 2) &&
              in(b.s8(off::end_reason), 0, 2) && in(b.s8(off::end_turn_pending), 0, 1);
    bool power = false;
    for (int v = 1; v <= 64; v *= 2) power = power || cube == v;
    ok = ok && power;
    for (int i = 0; i < 2; ++i) ok = ok && in(b.u8(off::dice + i), 0, 6);
    if (b.s8(off::moves_left) > 0) ok = ok && in(b.u8(off::dice), 1, 6) && in(b.u8(off::dice + 1), 1, 6);
    for (int i = 0; i < 4; ++i) {
      ok = ok && in(b.u8(off::dice_left + i), 0, 6);
      ok = ok && in(b.s8(off::move_from + i), 0, SLOT_COUNT - 1) && in(b.s8(off::move_to + i), 0, SLOT_COUNT - 1) &&
           in(b.s8(off::move_hit + i), 0, SLOT_COUNT - 1) && in(b.s8(off::move_die_slot + i), 0, 3) &&
           in(b.s8(off::move_die + i), 0, 6);
    }
    ok = ok && board_ok(b, off::count, off::owner, true) && board_ok(b, off::start_count, off::start_owner, false);
    if (!ok) return BLOCK_DAMAGED;
  }
  s->moves_left = b.s8(off::moves_left);
  s->last_move_count = b.s8(off::last_move_count);
  s->turn_started = b.s8(off::turn_started);
  s->doubles = b.s8(off::doubles);
  s->cube_owner = b.s8(off::cube_owner);
  s->cube_value = static_cast<int16_t>(cube);
  s->double_offered_by = b.s8(off::double_offered_by);
  s->winner = b.s8(off::winner);
  s->end_reason = b.s8(off::end_reason);
  s->end_turn_pending = b.s8(off::end_turn_pending);
  s->notice_flags = static_cast<int16_t>(b.u8(off::notice_flags) & 7);
  s->dice[0] = b.u8(off::dice);
  s->dice[1] = b.u8(off::dice + 1);
  for (int k = 0; k < SLOT_COUNT; ++k) {
    s->board[k] = {b.s8(off::count + k), b.s8(off::owner + k)};
    s->start_board[k] = {b.s8(off::start_count + k), b.s8(off::start_owner + k)};
  }
  for (int i = 0; i < 4; ++i) {
    s->dice_left[i] = b.u8(off::dice_left + i);
    s->move_from[i] = b.s8(off::move_from + i);
    s->move_to[i] = b.s8(off::move_to + i);
    s->move_hit[i] = b.s8(off::move_hit + i);
    s->move_die_slot[i] = b.s8(off::move_die_slot + i);
    s->move_die[i] = b.s8(off::move_die + i);
  }
  if (fresh) {
    // Whatever else a never-written block holds, a new game starts clean.
    s->moves_left = s->last_move_count = s->turn_started = s->doubles = 0;
    s->cube_owner = s->double_offered_by = s->winner = s->end_reason = 0;
    std::memset(s->start_board, 0, sizeof s->start_board);
    for (int i = 0; i < 4; ++i) s->move_from[i] = s->move_to[i] = s->move_hit[i] = s->move_die_slot[i] = s->move_die[i] = 0;
    return BLOCK_NEW_GAME;
  }
  return BLOCK_OK;
}

void mirror_position(game_state* s, config::client_config* cfg) {
  auto swap_slots = [](board_slot* b) {
    for (int k = 0; k < 12; ++k) std::swap(b[k], b[k + 12]);
    std::swap(b[TRAY_1], b[TRAY_2]);
    std::swap(b[BAR_1], b[BAR_2]);
  };
  swap_slots(s->board);
  swap_slots(s->start_board);
  for (int i = 0; i < SLOT_COUNT; ++i) std::swap(s->route[1][i], s->route[2][i]);
  std::memcpy(s->route[0], s->route[2], sizeof s->route[0]);
  s->mirrored = static_cast<int16_t>(!s->mirrored);
  if (cfg) {
    std::swap(cfg->checker_colour[1], cfg->checker_colour[2]);
    std::swap(cfg->die_colour[1], cfg->die_colour[2]);
    std::swap(cfg->pip_colour[1], cfg->pip_colour[2]);
  }
  // A history slot keeps its route index: found in seat 2's route as it
  // stands now, replaced by seat 1's slot at that index.
  auto map = [s](int16_t slot) -> int16_t {
    for (int i = 0; i < SLOT_COUNT; ++i)
      if (s->route[2][i] == slot) return s->route[1][i];
    return slot;
  };
  int n = s->last_move_count;
  if (n < 0) n = 0;
  if (n > 4) n = 4;
  for (int k = 0; k < n; ++k) {
    s->move_from[k] = map(s->move_from[k]);
    s->move_to[k] = map(s->move_to[k]);
    if (s->move_hit[k] != 0) s->move_hit[k] = map(s->move_hit[k]);
  }
}

}  // namespace game
