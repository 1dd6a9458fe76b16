// Linked into every test program (tests/CMakeLists.txt), so that the
// contexts are set before any test runs, as each program sets its own.
#include "tests/common/contexts.h"

#include "game/state.h"

namespace tvxtest {

namespace {
// The contexts are current before main; a test may replace them.
const bool g_set_at_start = (game::board_set_current(game::board_create()), true);
}  // namespace

void fresh_board() {
  game::board_context* old = game::board_current();
  game::board_set_current(game::board_create());
  game::board_destroy(old);
}

}  // namespace tvxtest
