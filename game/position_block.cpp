// The board's game state to and from the rules' position, whose block codec
// is the one layout (rules/block.h), and the mirrored view.
#include "game/position_block.h"

#include <cstring>
#include <utility>

#include "rules/block.h"

namespace game {

rules::position to_rules(const game_state& s) {
  rules::position p{};
  p.moves_left = static_cast<int8_t>(s.moves_left);
  p.last_move_count = static_cast<int8_t>(s.last_move_count);
  p.turn_started = static_cast<int8_t>(s.turn_started);
  p.doubles = static_cast<int8_t>(s.doubles);
  p.cube_owner = static_cast<int8_t>(s.cube_owner);
  p.cube_value = static_cast<int8_t>(s.cube_value);
  p.double_offered_by = static_cast<int8_t>(s.double_offered_by);
  p.winner = static_cast<int8_t>(s.winner);
  p.end_reason = static_cast<int8_t>(s.end_reason);
  p.end_turn_pending = static_cast<int8_t>(s.end_turn_pending);
  p.notice_flags = static_cast<int8_t>(s.notice_flags);
  p.dice[0] = s.dice[0];
  p.dice[1] = s.dice[1];
  std::memcpy(p.board, s.board, sizeof p.board);
  std::memcpy(p.start_board, s.start_board, sizeof p.start_board);
  for (int i = 0; i < 4; ++i) {
    p.dice_left[i] = s.dice_left[i];
    p.move_from[i] = static_cast<int8_t>(s.move_from[i]);
    p.move_to[i] = static_cast<int8_t>(s.move_to[i]);
    p.move_hit[i] = static_cast<int8_t>(s.move_hit[i]);
    p.move_die_slot[i] = static_cast<int8_t>(s.move_die_slot[i]);
    p.move_die[i] = static_cast<int8_t>(s.move_die[i]);
  }
  return p;
}

void from_rules(const rules::position& p, game_state* s) {
  s->moves_left = p.moves_left;
  s->last_move_count = p.last_move_count;
  s->turn_started = p.turn_started;
  s->doubles = p.doubles;
  s->cube_owner = p.cube_owner;
  s->cube_value = p.cube_value;
  s->double_offered_by = p.double_offered_by;
  s->winner = p.winner;
  s->end_reason = p.end_reason;
  s->end_turn_pending = p.end_turn_pending;
  s->notice_flags = p.notice_flags;
  s->dice[0] = p.dice[0];
  s->dice[1] = p.dice[1];
  std::memcpy(s->board, p.board, sizeof s->board);
  std::memcpy(s->start_board, p.start_board, sizeof s->start_board);
  for (int i = 0; i < 4; ++i) {
    s->dice_left[i] = p.dice_left[i];
    s->move_from[i] = p.move_from[i];
    s->move_to[i] = p.move_to[i];
    s->move_hit[i] = p.move_hit[i];
    s->move_die_slot[i] = p.move_die_slot[i];
    s->move_die[i] = p.move_die[i];
  }
}

void pack_position(const game_state& s, uint8_t out[POSITION_BLOCK_SIZE]) { rules::encode_block(to_rules(s), out); }

unpack_result unpack_position(const uint8_t* b, size_t n, game_state* s) {
  rules::position p{};
  rules::block_kind k = rules::decode_block(b, n, &p);
  if (k == rules::BLOCK_DAMAGED) return BLOCK_DAMAGED;
  if (k == rules::BLOCK_NEW_GAME) {
    // The caller sets up the new game's board; the roll and cube start clean.
    board_slot board[SLOT_COUNT];
    std::memcpy(board, s->board, sizeof board);
    std::memset(p.start_board, 0, sizeof p.start_board);
    from_rules(p, s);
    std::memcpy(s->board, board, sizeof board);
    return BLOCK_NEW_GAME;
  }
  from_rules(p, s);
  return BLOCK_OK;
}

void mirror_position(game_state* s, config::client_config* cfg) {
  // The history is mapped for the first last_move_count moves, as the block
  // holds them.
  rules::position p = to_rules(*s);
  rules::mirror(&p);
  from_rules(p, s);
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
