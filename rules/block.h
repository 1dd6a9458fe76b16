// The position block: how a rules::position travels in a game record's
// game_data (156 of its 164 bytes; MainData sends it, SendMain returns it).
// Its one layout, for the board program, the service and the history.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rules/position.h"

namespace rules {

constexpr int BLOCK_SIZE = 156;

// The block's layout: the one table of offsets.
namespace block_off {
constexpr int moves_left = 0, last_move_count = 1, turn_started = 2, doubles = 3, cube_owner = 4,
              cube_value = 5, double_offered_by = 6, winner = 7, end_reason = 8, end_turn_pending = 9,
              notice_flags = 10, zero = 11, dice = 18, count = 20, owner = 48, start_count = 76,
              start_owner = 104, dice_left = 132, move_from = 136, move_to = 140, move_hit = 144,
              move_die_slot = 148, move_die = 152;
}  // namespace block_off

// 156 bytes; bytes 11 to 17 zero.
void encode_block(const position& p, uint8_t out[BLOCK_SIZE]);

enum block_kind { BLOCK_OK, BLOCK_NEW_GAME, BLOCK_DAMAGED };
// BLOCK_NEW_GAME (and *p a new game) when cube_value is 0: never written.
// BLOCK_DAMAGED, *p unchanged, when the block is short or holds values no
// game reaches (counts, owners, dice, cube or history out of range, not 15
// checkers a side): the bytes come from a file that may be damaged.
block_kind decode_block(const uint8_t* in, size_t n, position* p);

}  // namespace rules
