// The position block: the board program's private part of a game record's
// game_data (156 of its 164 bytes), sent with MainData and returned by
// SendMain. It always holds the position from seat 1's side; seat 2 plays a
// mirrored copy so that every caller moves along route 1 in seat 1's
// colours. The game state's rules position through the codec
// (rules/block.h), which holds the layout, and the mirroring.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/client_config.h"
#include "game/state.h"
#include "rules/block.h"

namespace game {

constexpr int POSITION_BLOCK_SIZE = rules::BLOCK_SIZE;

// Packs the block fields of s (the game state's position, roll, cube and
// notices) into 156 bytes; bytes 11 to 17 zero, history as low bytes.
void pack_position(const game_state& s, uint8_t out[POSITION_BLOCK_SIZE]);

enum unpack_result { BLOCK_OK, BLOCK_NEW_GAME, BLOCK_DAMAGED };
// Unpacks the block into s. BLOCK_NEW_GAME when cube_value is 0 (never
// written: the caller sets up a new game). BLOCK_DAMAGED, leaving s
// unchanged, when the block is short or holds a position no game reaches
// (counts, owners, dice, cube or move history out of range, not 15 checkers
// a side).
unpack_result unpack_position(const uint8_t* in, size_t n, game_state* s);

// Shows the position from the other seat's side (an involution): points k and
// k + 12, trays and bars exchanged, the route tables and the players'
// colours exchanged, the move history's slots mapped to the other route.
void mirror_position(game_state* s, config::client_config* cfg);

}  // namespace game
