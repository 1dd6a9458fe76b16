// libFuzzer target: the saved game file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/savegame.h"
#include "game/state.h"

// Decodes the input as a saved game and, if it is accepted, aborts unless each side has exactly 15
// checkers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one board is created per process, before gs() is used.
  static bool ready = (game::board_set_current(game::board_create()), true);
  (void)ready;
  game::game_state s = game::gs();
  if (game::decode_savegame(std::string(reinterpret_cast<const char*>(data), size), &s) == game::SAVE_OK) {
    int total[3] = {};
    for (const auto& b : s.pos.board) {
      // Checked first because owner indexes total.
      if (b.owner < 0 || b.owner > 2 || b.count < 0 || b.count > 15) std::abort();
      total[b.owner] += b.count;
    }
    if (total[1] != 15 || total[2] != 15) std::abort();
  }
  return 0;
}
