// libFuzzer target: what the board program reads from outside besides the
// saved game: the position block of a stored game (first byte 0) and the
// hand-off file (first byte 1).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/handoff.h"
#include "game/position_block.h"
#include "game/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (game::board_set_current(game::board_create()), true);
  (void)ready;
  if (size < 1) return 0;
  if (data[0] & 1) {
    game::handoff_record h;
    game::decode_handoff(data + 1, size - 1, &h);
    if (h.master_dir[sizeof h.master_dir - 1] != 0 && !std::memchr(h.master_dir, 0, sizeof h.master_dir)) std::abort();
    return 0;
  }
  game::game_state s = game::gs();
  if (game::unpack_position(data + 1, size - 1, &s) == game::BLOCK_OK) {
    int total[3] = {};
    for (const auto& b : s.pos.board) {
      if (b.owner < 0 || b.owner > 2 || b.count < 0 || b.count > 15) std::abort();
      total[b.owner] += b.count;
    }
    if (total[1] != 15 || total[2] != 15) std::abort();
    config::client_config cfg = config::client_defaults(config::CLIENT_BOARD, "");
    game::mirror_position(&s, &cfg);
  }
  return 0;
}
