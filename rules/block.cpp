// The position block's codec.
#include "rules/block.h"

#include <cstring>

#include "platform/bytes.h"

namespace rules {

namespace {

namespace off = block_off;
// The last field starts at 152 and has four bytes, which gives 156. This catches a table whose end
// moved, but not two fields that overlap further up.
static_assert(off::move_die + 4 == BLOCK_SIZE, "block size");

// Keeps the low eight bits, so a negative value is stored in two's complement: -1 goes out as 255.
uint8_t ub(int v) { return static_cast<uint8_t>(v & 0xFF); }
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Checks one board's counts and owners. The range test has to come first because the owner indexes
// total. A slot with checkers must have an owner, while an empty slot may still name one, as a bar
// does after its last checker has entered. The sum of 15 a side is tested only when fifteen is
// set.
bool counts_ok(platform::byte_reader& b, int counts, int owners, bool fifteen) {
  int total[3] = {0, 0, 0};
  for (int k = 0; k < SLOT_COUNT; ++k) {
    int c = b.s8(counts + k), o = b.s8(owners + k);
    if (!in(c, 0, CHECKERS) || !in(o, 0, 2)) return false;
    if (c > 0 && o == 0) return false;
    total[o] += c;
  }
  return !fifteen || (total[1] == CHECKERS && total[2] == CHECKERS);
}

}  // namespace

// The memset supplies the bytes no assignment below reaches, so equal positions give equal blocks.
// Values are not checked here; one that is out of range is written as it stands and refused by
// decode_block.
void encode_block(const position& p, uint8_t out[BLOCK_SIZE]) {
  std::memset(out, 0, BLOCK_SIZE);
  out[off::moves_left] = ub(p.moves_left);
  out[off::last_move_count] = ub(p.last_move_count);
  out[off::turn_started] = ub(p.turn_started);
  out[off::doubles] = ub(p.doubles);
  out[off::cube_owner] = ub(p.cube_owner);
  out[off::cube_value] = ub(p.cube_value);
  out[off::double_offered_by] = ub(p.double_offered_by);
  out[off::winner] = ub(p.winner);
  out[off::end_reason] = ub(p.end_reason);
  out[off::end_turn_pending] = ub(p.end_turn_pending);
  out[off::notice_flags] = ub(p.notice_flags);
  out[off::dice] = p.dice[0];
  out[off::dice + 1] = p.dice[1];
  // The boards are stored as parallel arrays, not as slot pairs: slot 3 has its count at 23, its
  // owner at 51, and its start values at 79 and 107.
  for (int k = 0; k < SLOT_COUNT; ++k) {
    out[off::count + k] = ub(p.board[k].count);
    out[off::owner + k] = ub(p.board[k].owner);
    out[off::start_count + k] = ub(p.start_board[k].count);
    out[off::start_owner + k] = ub(p.start_board[k].owner);
  }
  for (int i = 0; i < 4; ++i) {
    out[off::dice_left + i] = p.dice_left[i];
    out[off::move_from + i] = ub(p.move_from[i]);
    out[off::move_to + i] = ub(p.move_to[i]);
    out[off::move_hit + i] = ub(p.move_hit[i]);
    out[off::move_die_slot + i] = ub(p.move_die_slot[i]);
    out[off::move_die + i] = ub(p.move_die[i]);
  }
}

// The size is checked before any read, then the cube for a new game, then every range, and only
// then are fields copied. A new value field needs its range test here as well as its copy below.
block_kind decode_block(const uint8_t* data, size_t n, position* p) {
  platform::byte_reader b(data, static_cast<long long>(n));
  if (!b.has(0, BLOCK_SIZE)) return BLOCK_DAMAGED;
  int cube = b.s8(off::cube_value);
  if (cube == 0) {
    // Whatever else a never-written block holds, a new game starts clean.
    *p = new_game();
    return BLOCK_NEW_GAME;
  }
  // A value outside what play produces would index past the board's tables
  // or draw nonsense: such a game is not playable.
  bool ok = in(b.s8(off::moves_left), 0, 4) && in(b.s8(off::last_move_count), 0, 4) &&
            in(b.s8(off::turn_started), 0, 1) && in(b.s8(off::doubles), 0, 1) && in(b.s8(off::cube_owner), 0, 2) &&
            in(b.s8(off::double_offered_by), 0, 2) && in(b.s8(off::winner), 0, 2) && in(b.s8(off::end_reason), 0, 2) &&
            in(b.s8(off::end_turn_pending), 0, 1);
  // Tries 1, 2, 4 and so on up to 64, so a cube of 3 or a negative one is refused.
  bool power = false;
  for (int v = 1; v <= 64; v *= 2) power = power || cube == v;
  ok = ok && power;
  for (int i = 0; i < 2; ++i) ok = ok && in(b.u8(off::dice + i), 0, 6);
  // Dice of 0 pass while no moves are left, but with moves still to play both must show 1 to 6.
  if (b.s8(off::moves_left) > 0) ok = ok && in(b.u8(off::dice), 1, 6) && in(b.u8(off::dice + 1), 1, 6);
  // All four entries are checked, even those past last_move_count, because all four are copied
  // into the position.
  for (int i = 0; i < 4; ++i) {
    ok = ok && in(b.u8(off::dice_left + i), 0, 6);
    ok = ok && in(b.s8(off::move_from + i), 0, SLOT_COUNT - 1) && in(b.s8(off::move_to + i), 0, SLOT_COUNT - 1) &&
         in(b.s8(off::move_hit + i), 0, SLOT_COUNT - 1) && in(b.s8(off::move_die_slot + i), 0, 3) &&
         in(b.s8(off::move_die + i), 0, 6);
  }
  // The start board is held to ranges and owners only, so one that is all zeros passes.
  ok = ok && counts_ok(b, off::count, off::owner, true) && counts_ok(b, off::start_count, off::start_owner, false);
  if (!ok) return BLOCK_DAMAGED;
  // Filled apart from *p, which is assigned once at the end as a whole.
  position q{};
  q.moves_left = b.s8(off::moves_left);
  q.last_move_count = b.s8(off::last_move_count);
  q.turn_started = b.s8(off::turn_started);
  q.doubles = b.s8(off::doubles);
  q.cube_owner = b.s8(off::cube_owner);
  q.cube_value = static_cast<int8_t>(cube);
  q.double_offered_by = b.s8(off::double_offered_by);
  q.winner = b.s8(off::winner);
  q.end_reason = b.s8(off::end_reason);
  q.end_turn_pending = b.s8(off::end_turn_pending);
  // This byte has no range test; its low three bits are kept and the rest dropped, so 13 is read
  // as 5.
  q.notice_flags = static_cast<int8_t>(b.u8(off::notice_flags) & 7);
  q.dice[0] = b.u8(off::dice);
  q.dice[1] = b.u8(off::dice + 1);
  for (int k = 0; k < SLOT_COUNT; ++k) {
    q.board[k] = {b.s8(off::count + k), b.s8(off::owner + k)};
    q.start_board[k] = {b.s8(off::start_count + k), b.s8(off::start_owner + k)};
  }
  for (int i = 0; i < 4; ++i) {
    q.dice_left[i] = b.u8(off::dice_left + i);
    q.move_from[i] = b.s8(off::move_from + i);
    q.move_to[i] = b.s8(off::move_to + i);
    q.move_hit[i] = b.s8(off::move_hit + i);
    q.move_die_slot[i] = b.s8(off::move_die_slot + i);
    q.move_die[i] = b.s8(off::move_die + i);
  }
  *p = q;
  return BLOCK_OK;
}

}  // namespace rules
