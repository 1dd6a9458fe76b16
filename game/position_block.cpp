// The game state's position through the rules' block codec, the one layout
// (rules/block.h), and the mirrored view.
#include "game/position_block.h"

#include <cstring>
#include <utility>

#include "rules/block.h"

namespace game {

void pack_position(const game_state& s, uint8_t out[POSITION_BLOCK_SIZE]) { rules::encode_block(s.pos, out); }

unpack_result unpack_position(const uint8_t* b, size_t n, game_state* s) {
  rules::position p{};
  rules::block_kind k = rules::decode_block(b, n, &p);
  if (k == rules::BLOCK_DAMAGED) return BLOCK_DAMAGED;
  if (k == rules::BLOCK_NEW_GAME) {
    // The caller sets up the new game's board; the roll and cube start clean.
    std::memcpy(p.board, s->pos.board, sizeof p.board);
    std::memset(p.start_board, 0, sizeof p.start_board);
    s->pos = p;
    return BLOCK_NEW_GAME;
  }
  s->pos = p;
  return BLOCK_OK;
}

void mirror_position(game_state* s, config::client_config* cfg) {
  // The history is mapped for the first last_move_count moves, as the block
  // holds them.
  rules::mirror(&s->pos);
  for (int i = 0; i < SLOT_COUNT; ++i) std::swap(s->route[1][i], s->route[2][i]);
  std::memcpy(s->route[0], s->route[2], sizeof s->route[0]);
  s->mirrored = static_cast<int16_t>(!s->mirrored);
  if (cfg) {
    std::swap(cfg->checker_colour[1], cfg->checker_colour[2]);
    std::swap(cfg->die_colour[1], cfg->die_colour[2]);
    std::swap(cfg->pip_colour[1], cfg->pip_colour[2]);
  }
}

}  // namespace game
